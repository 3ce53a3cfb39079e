// SPDX-License-Identifier: Apache-2.0
// AcquireFileLock on POSIX: flock(2) on a lock file its last holder removes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"
#include "platform/file_lock.h"

namespace velmora::platform {
namespace {

class PosixFileLock final : public FileLock {
 public:
  PosixFileLock(posix::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  // Removed while still locked, so no process can lock this file after we let go; one
  // that waits on it sees it gone and opens a new one. Let go explicitly: a copy of the
  // descriptor (a worker's own file table, a child between fork and exec) would hold
  // the lock past the close.
  ~PosixFileLock() override {
    ::unlink(path_.c_str());
    ::flock(fd_.get(), LOCK_UN);
  }

 private:
  posix::UniqueFd fd_;
  std::string path_;
};

bool SameFile(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

Result<std::unique_ptr<FileLock>> AcquireFileLock(const std::string& lockPath) {
  for (;;) {
    posix::UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return std::unexpected(posix::ErrnoError(errno, "cannot open the lock file", lockPath));
    while (::flock(fd.get(), LOCK_EX) != 0)
      if (errno != EINTR) return std::unexpected(posix::ErrnoError(errno, "cannot lock", lockPath));
    if (SameFile(fd.get(), lockPath)) return std::make_unique<PosixFileLock>(std::move(fd), lockPath);
  }
}

}  // namespace velmora::platform
