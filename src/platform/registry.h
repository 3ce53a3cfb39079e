// SPDX-License-Identifier: Apache-2.0
#pragma once
// The registry: open or create keys with an access right, read and write REG_SZ,
// REG_EXPAND_SZ (always verbatim, never expanded) and REG_DWORD values, delete keys,
// save a key with its subtree to a file. Texts are ANSI code page bytes.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/result.h"
#include "platform/stdio_file.h"

namespace velmora::platform {

enum class RootKey { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// The full hive names, upper case, exactly as Windows spells them.
constexpr std::string_view RootKeyName(RootKey root) {
  switch (root) {
    case RootKey::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RootKey::CurrentUser: return "HKEY_CURRENT_USER";
    case RootKey::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RootKey::Users: return "HKEY_USERS";
    case RootKey::CurrentConfig: return "HKEY_CURRENT_CONFIG";
  }
  return {};
}

inline constexpr RootKey kAllRootKeys[] = {RootKey::ClassesRoot, RootKey::CurrentUser,
                                          RootKey::LocalMachine, RootKey::Users,
                                          RootKey::CurrentConfig};

// Exact, case-sensitive match of a full hive name.
constexpr std::optional<RootKey> RootKeyFromName(std::string_view name) {
  for (RootKey root : kAllRootKeys)
    if (RootKeyName(root) == name) return root;
  return std::nullopt;
}

// A key's full name as messages and tools show it: the hive's name, then "\" and the
// sub-key path when there is one.
inline std::string FullKeyName(RootKey root, std::string_view subKey) {
  std::string name(RootKeyName(root));
  if (!subKey.empty()) name.append("\\").append(subKey);
  return name;
}

// A key as tools spell it: the hive by its full name or its abbreviation (HKLM, HKCU,
// HKCR, HKU, HKCC) in any case, then optionally "\" and the sub-key path.
struct KeyPath {
  RootKey root;
  std::string subKey;
};

inline std::optional<KeyPath> ParseKeyPath(std::string_view text) {
  static constexpr std::string_view kAbbreviations[] = {"HKCR", "HKCU", "HKLM", "HKU", "HKCC"};
  const std::size_t slash = text.find('\\');
  const std::string_view rootText = text.substr(0, slash);
  for (std::size_t i = 0; i < std::size(kAllRootKeys); ++i) {
    const RootKey root = kAllRootKeys[i];
    if (EqualsIgnoreAsciiCase(rootText, kAbbreviations[i]) ||
        EqualsIgnoreAsciiCase(rootText, RootKeyName(root)))
      return KeyPath{root, slash == std::string_view::npos ? std::string() : std::string(text.substr(slash + 1))};
  }
  return std::nullopt;
}

enum class RegAccess {
  Read,       // KEY_READ
  AllAccess,  // KEY_ALL_ACCESS
};

// Numbered as the Win32 REG_* constants.
enum class RegType : std::uint32_t { Sz = 1, ExpandSz = 2, Dword = 4 };

struct RegValue {
  std::string name;
  RegType type = RegType::Sz;
  std::string text;          // Sz and ExpandSz
  std::uint32_t dword = 0;   // Dword
};

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  // REG_SZ or REG_EXPAND_SZ, verbatim. A missing value is nullopt; a value of another
  // type is an error (kDatatypeMismatch).
  virtual Result<std::optional<std::string>> ReadString(std::string_view name) const = 0;
  // REG_DWORD. Missing: nullopt; another type: error.
  virtual Result<std::optional<std::uint32_t>> ReadDword(std::string_view name) const = 0;
  // Every value of the key (for listing tools), in the order the backend keeps them.
  virtual Result<std::vector<RegValue>> Values() const = 0;
  // Names of the direct sub-keys.
  virtual Result<std::vector<std::string>> SubKeys() const = 0;

  // type must be Sz or ExpandSz.
  virtual Status WriteString(std::string_view name, std::string_view data,
                             RegType type = RegType::Sz) = 0;
  virtual Status WriteDword(std::string_view name, std::uint32_t value) = 0;
  virtual Status DeleteValue(std::string_view name) = 0;

  // Writes the key, its values and all sub-keys to a new file (RegSaveKeyA). Fails when
  // the process has not enabled SeBackupPrivilege (kPrivilegeNotHeld). On Windows and in
  // the POSIX emulation it also fails when the file already exists. The file's first
  // kSavedKeyHeaderSize bytes are a header that differs from save to save; the rest
  // depends on the key's content only.
  Status Save(const std::string& file) const {
    auto saved = SaveToNewFile(file);
    if (!saved) return std::unexpected(saved.error());
    return {};
  }
  // Save, handing back the file it created open for reading and writing, at its start, so
  // that the caller works on what was saved and never reopens it by name. Never through a
  // link: in the POSIX emulation the save creates the file itself, exclusively; on
  // Windows the file RegSaveKeyA made is opened at once and refused (kAccessDenied)
  // unless it is a plain file with one name.
  virtual Result<FilePtr> SaveToNewFile(const std::string& file) const = 0;
};

inline constexpr std::size_t kSavedKeyHeaderSize = 512;

class Registry {
 public:
  virtual ~Registry() = default;

  // Opens ROOT\subKey. With create, a missing key (and its missing parents) is created,
  // which needs AllAccess. Without create, a missing key is kFileNotFound.
  virtual Result<std::unique_ptr<RegistryKey>> Open(RootKey root, std::string_view subKey,
                                                    RegAccess access, bool create) = 0;
  // Deletes ROOT\subKey with its values and sub-keys. Missing key: kFileNotFound.
  virtual Status DeleteKey(RootKey root, std::string_view subKey) = 0;
};

}  // namespace velmora::platform
