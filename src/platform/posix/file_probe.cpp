// The read probe and the private-file check over open(2), fstat(2) and stat(2).
#include "platform/file_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"

namespace velmora::platform {

Status ProbeReadable(const std::string& path) {
  // O_NONBLOCK: a pipe must not hold the probe until a writer comes.
  const posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(posix::ErrnoError(errno, "cannot open", path));
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode))
    return Fail(errc::kAccessDenied, "cannot open " + path + ": is a directory");
  return {};
}

Status CheckPrivateFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected(posix::ErrnoError(errno, "cannot read", path));
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return Fail(errc::kAccessDenied, path + " may be read or changed by group or others (mode " +
                                         mode + "); restrict it with: chmod 600 " + path);
  }
  return {};
}

}  // namespace velmora::platform
