// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/hive_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"
#include "platform/posix/system_root.h"
#include "platform/file_replacement.h"
#include "platform/file_lock.h"

namespace velmora::platform::posix {
namespace {

std::filesystem::path RegistryDir() { return SystemRoot() / "registry"; }

// access(2) for the caller's identity, plus the permission bits themselves so that a
// read-only hive is read-only for root as well.
Status CheckPermission(const std::filesystem::path& path, int accessMode, mode_t anyBit,
                       const char* what) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(ErrnoError(errno, "cannot open", path));
  if (::access(path.c_str(), accessMode) != 0 || (info.st_mode & anyBit) == 0)
    return Fail(errc::kAccessDenied, std::string("no ") + what + " permission on " + path.string());
  return {};
}

// What tells one version of a hive file from another: a writer's rename brings another
// inode, an edit in place another size or modification time.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::timespec modified{};

  bool operator==(const FileVersion& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

Result<FileVersion> VersionOf(int fd, const std::filesystem::path& file) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(ErrnoError(errno, "cannot read registry hive", file));
  return FileVersion{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// The last parsed tree of each root's hive file, for as long as that file stays the same
// version. Callers share the trees read-only, so a reader keeps the version it has while
// the next one is parsed.
class HiveCache {
 public:
  std::shared_ptr<const HiveKey> Find(RootKey root, const std::string& file, const FileVersion& version) const {
    std::lock_guard lock(mutex_);
    const Entry& entry = entries_[static_cast<std::size_t>(root)];
    return entry.tree && entry.file == file && entry.version == version ? entry.tree : nullptr;
  }

  void Keep(RootKey root, std::string file, const FileVersion& version, std::shared_ptr<const HiveKey> tree) {
    std::lock_guard lock(mutex_);
    entries_[static_cast<std::size_t>(root)] = {std::move(file), version, std::move(tree)};
  }

 private:
  struct Entry {
    std::string file;
    FileVersion version;
    std::shared_ptr<const HiveKey> tree;
  };
  mutable std::mutex mutex_;
  std::array<Entry, std::size(kAllRootKeys)> entries_;
};

// Never destroyed, so that a thread still reading the registry while the process exits
// finds it intact.
HiveCache& Cache() {
  static HiveCache* const cache = new HiveCache;
  return *cache;
}

Result<HiveKey> ParseHiveFile(int fd, RootKey root, const std::filesystem::path& file) {
  auto text = ReadAll(fd, file, "registry hive");
  if (!text) return std::unexpected(text.error());
  return ParseHive(*text, RootKeyName(root), file.string());
}

// Sets the modification time of the hive just written from the clock at full resolution.
// The file system stamps it at the kernel's tick (milliseconds), and a freed inode may be
// given to the next replacement, so two writes within one tick could otherwise leave a
// version that looks like one a reader already parsed. Best effort: without it a reader
// still sees every change whose size or tick differs.
void StampWithFineTime(const std::filesystem::path& file) {
  std::timespec times[2] = {{0, UTIME_OMIT}, {}};
  if (std::timespec_get(&times[1], TIME_UTC) == TIME_UTC) ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

}  // namespace

std::filesystem::path HiveFile(RootKey root) {
  return RegistryDir() / (std::string(RootKeyName(root)) + ".reg");
}

Status CheckHiveAccess(RootKey root, RegAccess access) {
  const std::filesystem::path file = HiveFile(root);
  if (access == RegAccess::Read) return CheckPermission(file, R_OK, 0444, "read");
  const std::filesystem::path dir = RegistryDir();
  std::error_code ec;
  if (std::filesystem::exists(dir, ec))
    if (auto ok = CheckPermission(dir, W_OK | X_OK, 0222, "write"); !ok) return ok;
  if (std::filesystem::exists(file, ec)) return CheckPermission(file, R_OK | W_OK, 0222, "write");
  return {};
}

Result<std::shared_ptr<const HiveKey>> LoadHive(RootKey root) {
  const std::filesystem::path file = HiveFile(root);
  // Opened, not only looked at, so that what is parsed is the version whose identity was
  // taken, and so that every read of the hive is an open of the file as before.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(ErrnoError(errno, "cannot open registry hive", file));
  const auto version = VersionOf(fd.get(), file);
  if (!version) return std::unexpected(version.error());
  if (auto tree = Cache().Find(root, file.string(), *version)) return tree;

  auto parsed = ParseHiveFile(fd.get(), root, file);
  if (!parsed) return std::unexpected(parsed.error());
  auto tree = std::make_shared<const HiveKey>(std::move(*parsed));
  // A file edited in place while it was read may mix two versions; such a tree serves
  // this call only.
  if (const auto after = VersionOf(fd.get(), file); after && *after == *version)
    Cache().Keep(root, file.string(), *version, tree);
  return tree;
}

Status ModifyHive(RootKey root, const std::function<Status(HiveKey&)>& change) {
  if (auto ok = CheckHiveAccess(root, RegAccess::AllAccess); !ok) return ok;
  if (auto ok = EnsureDirectory(RegistryDir()); !ok) return ok;
  const std::filesystem::path file = HiveFile(root);
  const std::string lockPath = file.string() + ".lock";
  const auto lock = AcquireFileLock(lockPath);
  if (!lock) return std::unexpected(lock.error());

  HiveKey hive;
  hive.name = std::string(RootKeyName(root));
  if (UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)); fd.valid()) {
    auto loaded = ParseHiveFile(fd.get(), root, file);
    if (!loaded) return std::unexpected(loaded.error());
    hive = std::move(*loaded);
  } else if (errno != ENOENT) {
    return std::unexpected(ErrnoError(errno, "cannot open registry hive", file));
  }
  if (auto ok = change(hive); !ok) return ok;
  // `lock` is let go only after the rename and the stamp.
  if (auto ok = WriteFileAtomically(file.string(), SerializeHive(hive)); !ok) return ok;
  StampWithFineTime(file);
  return {};
}

}  // namespace velmora::platform::posix
