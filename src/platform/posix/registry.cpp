// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"
#include "platform/posix/hive_store.h"
#include "platform/posix/privileges.h"

namespace velmora::platform::posix {
namespace {

// Serves registry keys from the hive files. PosixRegistry::Open finds or creates a key and hands
// out a PosixRegistryKey, which holds root, path and access rather than a pointer into a tree. Its
// reads go through WithKey, which looks the path up in the tree LoadHive returns; its writes go
// through Change, which does the same lookup inside ModifyHive, under the hive's lock. A key
// removed after its handle was opened therefore shows as kKeyDeleted at the next such call.
// SaveToNewFile puts the key's text behind a header in a new file.
std::string FullKeyName(RootKey root, const std::vector<std::string>& path) {
  std::string name(RootKeyName(root));
  for (const std::string& part : path) name += "\\" + part;
  return name;
}

// The path in the spelling the hive keeps for each key (names compare without regard to
// case), so that a saved key's dump, which names the key, is the same however the caller
// spelled the path. Parts not in the hive keep the caller's spelling.
std::vector<std::string> StoredSpelling(const HiveKey& hive, std::vector<std::string> path) {
  const HiveKey* key = &hive;
  // With "Software\Foo" in the hive, "SOFTWARE\foo\New" becomes "Software\Foo\New": two parts are
  // found and respelled, the third ends the walk and stays as given.
  for (std::string& part : path) {
    const auto it = key->subKeys.find(part);
    if (it == key->subKeys.end()) break;
    key = it->second.get();
    part = key->name;
  }
  return path;
}

std::unexpected<Error> KeyNotFound(RootKey root, const std::vector<std::string>& path) {
  return Fail(errc::kFileNotFound, "registry key not found: " + FullKeyName(root, path));
}

// The signature, time, process and sequence number that make every save's header
// different, zero-padded to kSavedKeyHeaderSize.
std::string SavedKeyHeader() {
  // Atomic, so that saves made by several threads at the same clock reading still get different
  // numbers; the first save is number 1.
  static std::atomic<std::uint64_t> sequence{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  char text[kSavedKeyHeaderSize];
  const int length = std::snprintf(
      text, sizeof text, "VELMORA SAVED KEY 1\nsaved-ns: %lld\npid: %ld\nsequence: %llu\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
      static_cast<long>(::getpid()), static_cast<unsigned long long>(++sequence));
  std::string header(text, static_cast<std::size_t>(length));
  header.resize(kSavedKeyHeaderSize, '\0');
  return header;
}

// Creates `file` (never replacing one, never through a link) with `content` and returns
// it open at its start; a partly written file is removed.
Result<FilePtr> WriteNewFile(const std::string& file, std::string_view content) {
  // O_EXCL also makes the unlink below sound: past this open the file is one this call created, so
  // a failure does not remove somebody else's.
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    if (errno == EEXIST) return Fail(errc::kAlreadyExists, "cannot save the key: " + file + " already exists");
    if (errno == ENOENT)
      return Fail(errc::kPathNotFound, "cannot save the key: the directory of " + file + " does not exist");
    return std::unexpected(ErrnoError(errno, "cannot create", file));
  }
  Status written = WriteAll(fd.get(), content, file);
  FilePtr stream;
  // The writes left the offset at the end, and the stream takes over the descriptor's offset. If
  // either call fails, `stream` stays empty and errno still holds the reason.
  if (written && ::lseek(fd.get(), 0, SEEK_SET) == 0) stream.reset(::fdopen(fd.get(), "r+b"));
  if (written && !stream) written = std::unexpected(ErrnoError(errno, "cannot reopen", file));
  if (!written) {
    ::unlink(file.c_str());
    return std::unexpected(written.error());
  }
  // Released only once fdopen has succeeded: before that `fd` must close the descriptor on every
  // error return, and after it a second close would hit the stream's descriptor.
  fd.release();  // the stream owns it now
  return stream;
}

class PosixRegistryKey final : public RegistryKey {
 public:
  PosixRegistryKey(RootKey root, std::vector<std::string> path, RegAccess access)
      : root_(root), path_(std::move(path)), access_(access) {}

  Result<std::optional<std::string>> ReadString(std::string_view name) const override {
    auto value = ReadValue(name);
    if (!value) return std::unexpected(value.error());
    // A missing value is a success with nothing in it; only a value of another type, or a key or
    // hive that cannot be read, is an error.
    if (!*value) return std::nullopt;
    if ((*value)->type != RegType::Sz && (*value)->type != RegType::ExpandSz)
      return Mismatch(name, "a string");
    return (*value)->text;
  }

  Result<std::optional<std::uint32_t>> ReadDword(std::string_view name) const override {
    auto value = ReadValue(name);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    if ((*value)->type != RegType::Dword) return Mismatch(name, "a REG_DWORD");
    return (*value)->dword;
  }

  Result<std::vector<RegValue>> Values() const override {
    // The lambda's deduced return type drops the reference, so the caller gets a copy that
    // outlives the tree.
    return WithKey([](const HiveKey& key) { return key.values(); });
  }

  Result<std::vector<std::string>> SubKeys() const override {
    return WithKey([](const HiveKey& key) {
      std::vector<std::string> names;
      // Takes the spelling from the key itself, as StoredSpelling does; the order is the map's,
      // case-insensitive.
      for (const auto& [name, sub] : key.subKeys) names.push_back(sub->name);
      return names;
    });
  }

  Status WriteString(std::string_view name, std::string_view data, RegType type) override {
    if (type != RegType::Sz && type != RegType::ExpandSz)
      return Fail(errc::kInvalidParameter, "WriteString takes REG_SZ or REG_EXPAND_SZ");
    return SetValue(TextValue(name, type, data));
  }

  Status WriteDword(std::string_view name, std::uint32_t value) override {
    return SetValue(DwordValue(name, value));
  }

  Status DeleteValue(std::string_view name) override {
    return Change([&](HiveKey& key) -> Status {
      // The error makes ModifyHive return before it writes, so a failed delete leaves the hive
      // file untouched.
      if (!key.RemoveValue(name))
        return Fail(errc::kFileNotFound, "no value '" + std::string(name) + "' in " + FullName());
      return {};
    });
  }

  Result<FilePtr> SaveToNewFile(const std::string& file) const override {
    // Checked before the hive is read. The text is then complete before the file is created, so a
    // key that cannot be read leaves no file behind.
    if (!PrivilegeEnabled("SeBackupPrivilege"))
      return Fail(errc::kPrivilegeNotHeld,
                  "saving " + FullName() + " needs SeBackupPrivilege, which this process has not enabled");
    auto body = WithKey([this](const HiveKey& key) { return SerializeKey(key, FullName()); });
    if (!body) return std::unexpected(body.error());
    return WriteNewFile(file, SavedKeyHeader() + *body);
  }

 private:
  std::string FullName() const { return FullKeyName(root_, path_); }

  std::unexpected<Error> Mismatch(std::string_view name, const char* wanted) const {
    return Fail(errc::kDatatypeMismatch,
                "value '" + std::string(name) + "' of " + FullName() + " is not " + wanted);
  }

  // Runs `read` on the key as it is on disk now.
  template <class Read>
  auto WithKey(Read read) const -> Result<decltype(read(std::declval<const HiveKey&>()))> {
    // `hive` keeps the shared tree alive only until this function returns, so `read` must return
    // copies and no pointer or reference into the key.
    auto hive = LoadHive(root_);
    if (!hive) {
      // A handle is given out only for a key that was found or created, so a hive file missing now
      // means that the key went with it.
      if (hive.error().code == errc::kFileNotFound) return Deleted();
      return std::unexpected(hive.error());
    }
    const HiveKey* key = FindKey(**hive, path_);
    if (key == nullptr) return Deleted();
    return read(*key);
  }

  Result<std::optional<RegValue>> ReadValue(std::string_view name) const {
    return WithKey([&](const HiveKey& key) -> std::optional<RegValue> {
      const RegValue* value = key.FindValue(name);
      return value ? std::optional<RegValue>(*value) : std::nullopt;
    });
  }

  Status SetValue(RegValue value) {
    // Refused before the lock is taken, since a name the text form cannot hold would spoil the
    // file when written.
    if (auto ok = CheckValueName(value.name); !ok) return ok;
    return Change([&](HiveKey& key) -> Status {
      key.SetValue(std::move(value));
      return {};
    });
  }

  Status Change(const std::function<Status(HiveKey&)>& change) {
    // Tests the access the handle was opened with; ModifyHive checks the file's own permissions
    // again on each change, so a hive marked read-only later refuses handles that are already
    // open.
    if (access_ != RegAccess::AllAccess)
      return Fail(errc::kAccessDenied, FullName() + " was opened for reading only");
    return ModifyHive(root_, [&](HiveKey& hive) -> Status {
      // Looked up afresh in the tree loaded under the lock, so `change` works on what other
      // processes last wrote. The pointer is good only inside this callback.
      HiveKey* key = FindKey(hive, path_);
      if (key == nullptr) return Deleted();
      return change(*key);
    });
  }

  std::unexpected<Error> Deleted() const {
    return Fail(errc_posix::kKeyDeleted, "registry key " + FullName() + " has been deleted");
  }

  RootKey root_;
  std::vector<std::string> path_;
  RegAccess access_;
};

}  // namespace

Result<std::unique_ptr<RegistryKey>> PosixRegistry::Open(RootKey root, std::string_view subKey,
                                                         RegAccess access, bool create) {
  auto path = SplitKeyPath(subKey);
  if (!path) return std::unexpected(path.error());
  // Captures `path` by reference and is called after StoredSpelling has replaced it, so the handle
  // carries the hive's spelling.
  const auto handle = [&]() -> std::unique_ptr<RegistryKey> {
    return std::make_unique<PosixRegistryKey>(root, *path, access);
  };

  auto permitted = CheckHiveAccess(root, access);
  // A missing hive file is not final here: with `create` set, ModifyHive starts an empty hive. For
  // AllAccess the check passes without a file, and LoadHive reports it missing instead.
  if (!permitted && permitted.error().code != errc::kFileNotFound)
    return std::unexpected(permitted.error());
  if (permitted) {
    auto hive = LoadHive(root);
    if (hive && FindKey(**hive, *path) != nullptr) {
      *path = StoredSpelling(**hive, std::move(*path));
      return handle();
    }
    if (!hive && hive.error().code != errc::kFileNotFound) return std::unexpected(hive.error());
  }
  if (!create) return KeyNotFound(root, *path);
  // Creating a key changes the hive, which needs write permission whatever access the new
  // handle is given.
  auto created = ModifyHive(root, [&](HiveKey& hive) -> Status {
    // CreateKey also accepts a key that exists by now, so another process creating it between the
    // lookup above and this lock does no harm.
    CreateKey(hive, *path);
    *path = StoredSpelling(hive, std::move(*path));
    return {};
  });
  if (!created) return std::unexpected(created.error());
  return handle();
}

Status PosixRegistry::DeleteKey(RootKey root, std::string_view subKey) {
  auto path = SplitKeyPath(subKey);
  if (!path) return std::unexpected(path.error());
  if (path->empty()) return Fail(errc::kAccessDenied, "a root key cannot be deleted");
  // With no hive file the key cannot exist, and this says so before ModifyHive sets up the
  // directory and the lock file. An unreadable hive is refused here as well.
  if (auto readable = CheckHiveAccess(root, RegAccess::Read); !readable) {
    if (readable.error().code == errc::kFileNotFound) return KeyNotFound(root, *path);
    return readable;
  }
  return ModifyHive(root, [&](HiveKey& hive) -> Status {
    // Returning the error keeps ModifyHive from rewriting the hive when there was nothing to
    // remove.
    if (!RemoveKey(hive, *path)) return KeyNotFound(root, *path);
    return {};
  });
}

}  // namespace velmora::platform::posix
