#include "platform/append_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_size_limit.h"
#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"

namespace velmora::platform {
namespace {

// Created as std::ofstream creates a file, so an existing deployment's log keeps its mode.
constexpr mode_t kNewFileMode = 0666;

class PosixAppendFile final : public AppendFile {
 public:
  PosixAppendFile(posix::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  Status Append(std::string_view bytes, std::size_t& written) override {
    written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd_.get(), bytes.data() + written, bytes.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A write that makes no progress without an error is a full device.
      return std::unexpected(posix::ErrnoError(n < 0 ? errno : ENOSPC, "cannot append to", path_));
    }
    return {};
  }

 private:
  posix::UniqueFd fd_;
  std::string path_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>> OpenAppendFile(const std::string& path) {
  // Also for a program that did not call it first thing: a log line must never end it.
  FailWritesBeyondFileSizeLimit();
  auto fd = posix::OpenForAppending(path, kNewFileMode, "file");
  if (!fd) return std::unexpected(fd.error());
  return std::make_unique<PosixAppendFile>(std::move(*fd), path);
}

Result<bool> DirectoryWritableByOthers(const std::string& directory) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return std::unexpected(posix::ErrnoError(errno, "cannot read", directory));
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace velmora::platform
