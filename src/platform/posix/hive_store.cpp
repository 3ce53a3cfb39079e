#include "platform/posix/hive_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"
#include "platform/posix/system_root.h"
#include "platform/system.h"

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

Result<HiveKey> LoadHive(RootKey root) {
  const std::filesystem::path file = HiveFile(root);
  auto text = ReadAll(file, "registry hive");
  if (!text) return std::unexpected(text.error());
  return ParseHive(*text, RootKeyName(root), file.string());
}

Status ModifyHive(RootKey root, const std::function<Status(HiveKey&)>& change) {
  if (auto ok = CheckHiveAccess(root, RegAccess::AllAccess); !ok) return ok;
  if (auto ok = EnsureDirectory(RegistryDir()); !ok) return ok;
  const std::filesystem::path file = HiveFile(root);
  const std::string lockPath = file.string() + ".lock";
  const auto lock = AcquireFileLock(lockPath);
  if (!lock) return std::unexpected(lock.error());

  std::error_code ec;
  HiveKey hive;
  if (std::filesystem::exists(file, ec)) {
    auto loaded = LoadHive(root);
    if (!loaded) return std::unexpected(loaded.error());
    hive = std::move(*loaded);
  } else {
    hive.name = std::string(RootKeyName(root));
  }
  if (auto ok = change(hive); !ok) return ok;
  // `lock` is let go only after the rename.
  return WriteFileAtomically(file.string(), SerializeHive(hive));
}

}  // namespace velmora::platform::posix
