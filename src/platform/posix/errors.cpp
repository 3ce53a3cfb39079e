// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/errors.h"

#include <cerrno>
#include <cstring>

namespace velmora::platform::posix {

// Maps errno values many-to-one onto Win32 codes; ErrnoError takes its code from this mapping and
// keeps the exact cause in the strerror text.
std::uint32_t Win32CodeFromErrno(int err) {
  switch (err) {
    case ENOENT: return errc::kFileNotFound;
    case ENOTDIR: return errc::kPathNotFound;
    // A read-only file system gets the same code as a missing permission.
    case EACCES:
    case EPERM:
    case EROFS: return errc::kAccessDenied;
    case EBADF: return errc::kInvalidHandle;
    case EEXIST: return errc::kFileExists;
    case EINVAL: return errc::kInvalidParameter;
    case ENAMETOOLONG: return errc::kInvalidName;
    case EFBIG: return errc_posix::kFileTooLarge;
    // Unlisted values, such as ENOSPC and EIO, share this code, so a caller that must tell them
    // apart needs its own case here.
    default: return errc_posix::kGenFailure;
  }
}

Error ErrnoError(int err, const std::string& what, const std::string& path) {
  return Error{Win32CodeFromErrno(err), what + " " + path + ": " + std::strerror(err)};
}

}  // namespace velmora::platform::posix
