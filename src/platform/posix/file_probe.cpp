// The private-file check over fstat(2) of the open file.
#include "platform/file_probe.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/errors.h"

namespace velmora::platform {

Status CheckPrivateFile(const InputFile& file, const std::string& path) {
  struct stat info {};
  if (::fstat(static_cast<int>(file.handle_), &info) != 0)
    return std::unexpected(posix::ErrnoError(errno, "cannot examine", path));
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return Fail(errc::kAccessDenied, path + " may be read or changed by group or others (mode " +
                                         mode + "); restrict it with: chmod 600 " + path);
  }
  return {};
}

}  // namespace velmora::platform
