// SPDX-License-Identifier: Apache-2.0
#pragma once
// One registry hive in memory and its REGEDIT4 text form. Key and value names compare
// case-insensitively (ASCII), as on Windows, and keep the spelling they were created with.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/result.h"

namespace velmora::platform::posix {

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};


// The limits of the Windows registry, so that no hive holds what Windows could not: a key
// name (one path part) of at most 255 characters, at most 512 key names below the root in
// a path, a value name of at most 16,383 characters. Every tree walk is bounded by the
// depth limit, so none of them can exhaust the stack.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxValueNameLength = 16383;

RegValue TextValue(std::string_view name, RegType type, std::string_view text);
RegValue DwordValue(std::string_view name, std::uint32_t dword);

// Value names are written as quoted text in one line: a line break or zero byte in one is
// kInvalidParameter, and so is a name longer than kMaxValueNameLength (as RegSetValueEx
// refuses one).
Status CheckValueName(std::string_view name);

// One key: its values in the order they were first written, found by name through an
// index, so that looking up, setting or removing a value costs the key's size at most,
// never a walk of the hive.
class HiveKey {
 public:
  std::string name;
  std::map<std::string, std::unique_ptr<HiveKey>, CaseInsensitiveLess> subKeys;

  const std::vector<RegValue>& values() const { return values_; }
  const RegValue* FindValue(std::string_view valueName) const;
  // Replaces an existing value of that name in place (keeping its first spelling), else
  // appends.
  void SetValue(RegValue value);
  bool RemoveValue(std::string_view valueName);

 private:
  std::vector<RegValue> values_;
  std::map<std::string, std::size_t, CaseInsensitiveLess> positions_;  // name -> index in values_
};

// The components of a sub-key path: "A\B\C" -> {A, B, C}; "" names the root itself.
// A trailing backslash is allowed; an empty component (leading or doubled backslash) is
// kBadPathname; a control character in a name, a name longer than kMaxKeyNameLength or
// more than kMaxKeyDepth names is kInvalidParameter (what RegCreateKeyEx returns for a
// name that is too long).
Result<std::vector<std::string>> SplitKeyPath(std::string_view subKey);

HiveKey* FindKey(HiveKey& root, const std::vector<std::string>& path);
const HiveKey* FindKey(const HiveKey& root, const std::vector<std::string>& path);
// Finds the key, creating it and its missing parents with the given spelling. `path` comes
// from SplitKeyPath, so the tree never grows deeper than kMaxKeyDepth.
HiveKey& CreateKey(HiveKey& root, const std::vector<std::string>& path);
// Removes the key and its whole subtree; false when it does not exist. The root itself
// cannot be removed.
bool RemoveKey(HiveKey& root, const std::vector<std::string>& path);

// REGEDIT4 text of `key` and its subtree, every key a section headed by its full name
// `[fullName\...]`; deterministic: sub-keys sorted case-insensitively, values in order.
std::string SerializeKey(const HiveKey& key, std::string_view fullName);
// The whole file: the "REGEDIT4" line, then SerializeKey of the root.
std::string SerializeHive(const HiveKey& root);

// Parses a hive file written by SerializeHive (or edited by hand in the same syntax) whose
// root is `rootName`. `source` names the file in error messages. Malformed text, and a key
// or value name beyond the limits above, is kRegistryCorrupt naming the file and line.
Result<HiveKey> ParseHive(std::string_view text, std::string_view rootName,
                          std::string_view source);

}  // namespace velmora::platform::posix
