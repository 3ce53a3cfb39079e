// SPDX-License-Identifier: Apache-2.0
#pragma once
// Object lists: a sealed XML file whose root's children are entries naming a file or a
// registry key, with its expected checksum text and algorithm slot.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_attributes.h"
#include "platform/result.h"

namespace velmora {

struct vtvitem {
  std::string name;   // file name, or key path below the hive
  std::string path;   // directory with its trailing separator, or the hive name
  std::int64_t size = 0;
  std::string hash;   // expected checksum text, never empty
  std::int16_t alg = 0;
  bool obj = false;   // true: registry key
  // A file's attributes as the list records them (lists made by make-list), each an
  // attribute of the entry named as FileAttributeName gives.
  platform::FileAttributeValues attributes = {};
  bool operator==(const vtvitem&) const = default;
};

// The name the service gives the object in its log: path + name for a file (which is
// also the file's full name), path + "\" + name for a registry key.
std::string ObjectDisplayName(const vtvitem& item);

// Lists made by make-list also name directories, so that files appearing in them are
// found: an object that names a directory has its path (ending in its separator) and an
// empty name, which no file has.
bool NamesDirectory(const vtvitem& item);

// The length of the directory part of a file's full name: up to its last separator.
std::size_t PathLengthOf(std::string_view fullName);

// A directory record of a list: a directory whose new files are to be reported, with the
// exclude globs that applied when it was listed. It is an entry with check 0, which
// every reader of the format skips, and dir 1.
struct ListedDirectory {
  std::string path;                   // ending in its separator
  std::vector<std::string> excludes;  // as make-list's --exclude takes them
  platform::FileAttributeValues attributes = {};  // the directory's own, as recorded
  std::size_t position = 0;           // how many verified entries come before it in the list
};

// The attributes a list made by make-list records of every file and directory, named in
// a record of their own (check 0, its "attributes" the names joined by commas, as
// make-list --attributes takes them), so that one absent from an entry is recorded as
// absent. Without it, an entry records the attributes it holds.
inline constexpr const char* kAttributeSetName = "attributes";

// The "excludes" text of a directory record: the globs joined by ';', each '%' and ';' in
// them written "%25" and "%3B"; and back.
std::string ExcludesText(const std::vector<std::string>& excludes);
std::vector<std::string> ExcludesFromText(std::string_view text);

// The verified entries of one object list, held compactly: the list keeps its own bytes,
// and an entry's texts point into them wherever they stand there as read (else into
// text the list keeps beside them); entries of one directory share its path. Entries are
// handed out as vtvitem values, in document order. Not copied or moved: entries point
// into it.
class ObjectItems {
 public:
  class iterator {
   public:
    using value_type = vtvitem;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    vtvitem operator*() const { return (*items_)[index_]; }
    iterator& operator++() { ++index_; return *this; }
    iterator operator++(int) { iterator before = *this; ++index_; return before; }
    bool operator==(const iterator&) const = default;

   private:
    friend class ObjectItems;
    iterator(const ObjectItems* items, std::size_t index) : items_(items), index_(index) {}
    const ObjectItems* items_ = nullptr;
    std::size_t index_ = 0;
  };

  ObjectItems() = default;
  ObjectItems(const ObjectItems&) = delete;
  ObjectItems& operator=(const ObjectItems&) = delete;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The entry as a record, without its attributes, which AttributesAt gives in place.
  vtvitem operator[](std::size_t index) const;
  // The texts of an entry where the list keeps them, for lookups that copy nothing.
  std::string_view NameAt(std::size_t index) const { return entries_[index].name; }
  std::string_view PathAt(std::size_t index) const { return paths_[entries_[index].path]; }
  bool IsKeyAt(std::size_t index) const { return entries_[index].obj; }
  std::int16_t AlgAt(std::size_t index) const { return entries_[index].alg; }
  const platform::FileAttributeValues& AttributesAt(std::size_t index) const {
    return attributeSets_[entries_[index].attributes];
  }
  // The entries in a row that share one path (the runs the list holds, each path text
  // once per run): the first one's index, and whether their names come in byte order.
  struct PathRun {
    std::size_t first;
    bool namesInOrder;
  };
  const std::vector<PathRun>& PathRuns() const { return pathRuns_; }
  // The directory records, in list order.
  const std::vector<ListedDirectory>& Directories() const { return directories_; }
  // The attributes the list names in its record of them, when it has one.
  const std::optional<platform::FileAttributeSet>& RecordedAttributes() const { return recordedAttributes_; }
  // Whether any entry or directory records attributes.
  bool RecordsAttributes() const { return recordedAttributes_.has_value() || attributeSets_.size() > 1; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }
  // Drops every entry and frees the list's bytes.
  void clear();

 private:
  friend class CompactEntries;
  struct Entry {
    std::string_view name;
    std::string_view hash;
    std::int64_t size;
    std::uint32_t path;        // index into paths_
    std::uint32_t attributes;  // index into attributeSets_; 0: none
    std::int16_t alg;
    bool obj;
  };
  std::string bytes_;                 // the list's text as parsed
  std::deque<std::string> kept_;      // texts that do not stand in bytes_ as read
  std::vector<std::string_view> paths_;
  std::vector<PathRun> pathRuns_;     // one per path text, in the same order
  std::deque<Entry> entries_;         // no reallocation, so no second copy while growing
  std::vector<ListedDirectory> directories_;
  // The attribute values of the entries, each set once however many entries share it (the
  // files of a directory mostly do); the first is the empty set.
  std::deque<platform::FileAttributeValues> attributeSets_{platform::FileAttributeValues{}};
  std::optional<platform::FileAttributeSet> recordedAttributes_;
};

// The code of the error the readers give when their abort flag was raised.
inline constexpr std::uint32_t kObjectListReadingStopped = 995;  // Win32 ERROR_OPERATION_ABORTED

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

// The same into compact records, for lists of any size: `items` takes over `xmlBytes`
// (replacing what it held) and, however large the list, only a small part of the parsed
// tree is held at any moment; its pieces are parsed on up to `workers` threads. With
// `abort` given and raised, the reading ends within a few thousand entries with the error
// kObjectListReadingStopped, `items` and `ignored` left empty.
platform::Status ReadObjectItems(std::string&& xmlBytes, ObjectItems& items, std::vector<vtvitem>* ignored = nullptr,
                                 const std::atomic<bool>* abort = nullptr, unsigned workers = 1);

}  // namespace velmora
