// SPDX-License-Identifier: Apache-2.0
#pragma once
// Small owners and loops around POSIX file descriptors, shared by the emulation's files.
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform::posix {

// Owns a file descriptor; closes it at the end of its scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership, for a caller that closes the descriptor itself to see the error.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Writes all of `data`, retrying short writes and interrupted calls; `path` names the
// file in the error.
Status WriteAll(int fd, std::string_view data, const std::filesystem::path& path);

// Opens `path` for appending as every log is opened, creating it with `mode` (less the
// umask) when missing: a symbolic link at the last component is refused and never
// followed, and so is anything but a plain file (kAccessDenied); a FIFO planted under the
// name does not hold the open. `what` names the file in errors ("the event log").
Result<UniqueFd> OpenForAppending(const std::string& path, mode_t mode, const std::string& what);

// The whole file; errors name `what` and the path.
Result<std::string> ReadAll(const std::filesystem::path& path, const std::string& what);
// The rest of an open file, from where it stands; errors name `what` and `path`.
Result<std::string> ReadAll(int fd, const std::filesystem::path& path, const std::string& what);

}  // namespace velmora::platform::posix
