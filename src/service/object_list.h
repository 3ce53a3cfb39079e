#pragma once
// Object lists: a sealed XML file whose root's children are entries naming a file or a
// registry key, with its expected checksum text and algorithm slot.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmora {

struct vtvitem {
  std::string name;   // file name, or key path below the hive
  std::string path;   // directory with its trailing separator, or the hive name
  std::int64_t size = 0;
  std::string hash;   // expected checksum text, never empty
  std::int16_t alg = 0;
  bool obj = false;   // true: registry key
  bool operator==(const vtvitem&) const = default;
};

// The name the service gives the object in its log: path + name for a file (which is
// also the file's full name), path + "\" + name for a registry key.
std::string ObjectDisplayName(const vtvitem& item);

// Parses the object list bytes (in the encoding they declare, LoadXml) and appends one
// record per verified entry to `items`, in document order. On an error (not well-formed,
// no root, a value that does not convert) `items` is left empty and the error names the
// entry and the attribute; its code is kDatatypeMismatch for a value that is missing or
// does not convert, kInvalidParameter for a document that is not an XML document.
// `ignored` (optional) receives the entries the service skips (check 0 or an empty
// hash) as far as their attributes convert: name, path and hash as they stand, obj and
// alg when they convert (else false and 0), size 0.
platform::Status ReadObjectItems(std::string_view xmlBytes, std::vector<vtvitem>& items,
                                 std::vector<vtvitem>* ignored = nullptr);

}  // namespace velmora
