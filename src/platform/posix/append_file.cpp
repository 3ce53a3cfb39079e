// SPDX-License-Identifier: Apache-2.0
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/common/replacement.h"
#include "platform/file_size_limit.h"
#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"

namespace velmora::platform {
namespace {

// Created as std::ofstream creates a file, so an existing deployment's log keeps its mode.
constexpr mode_t kNewFileMode = 0666;

// AppendFile::Append on a descriptor; `name` names the file in the error.
Status AppendTo(int fd, std::string_view bytes, std::size_t& written, const std::string& name) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress without an error is a full device.
    return std::unexpected(posix::ErrnoError(n < 0 ? errno : ENOSPC, "cannot append to", name));
  }
  return {};
}

class PosixAppendFile final : public AppendFile {
 public:
  PosixAppendFile(posix::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  Status Append(std::string_view bytes, std::size_t& written) override {
    return AppendTo(fd_.get(), bytes, written, path_);
  }

 private:
  posix::UniqueFd fd_;
  std::string path_;
};

class PosixScratchFile final : public ScratchFile {
 public:
  PosixScratchFile(posix::UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}

  Status Append(std::string_view bytes, std::size_t& written) override {
    return AppendTo(fd_.get(), bytes, written, name_);
  }

  // pread leaves the end that appends go to where it is.
  Status ReadBack(const std::function<void(std::string_view piece)>& take) override {
    char piece[1 << 16];
    for (off_t offset = 0;;) {
      const ssize_t got = ::pread(fd_.get(), piece, sizeof piece, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(posix::ErrnoError(errno, "cannot read back", name_));
      if (got == 0) return {};
      take(std::string_view(piece, static_cast<std::size_t>(got)));
      offset += got;
    }
  }

 private:
  posix::UniqueFd fd_;
  std::string name_;
};

// The fallback of a file system without files of no name: the name is taken exclusively,
// never through a link, and given up at once; only a kill in between leaves it (empty).
Result<posix::UniqueFd> CreateAndUnlink(const std::filesystem::path& directory) {
  posix::UniqueFd fd;
  const auto created = replacement::CreateUnderFreshName(
      {(directory / "").string(), "velmora-scratch"}, [&](const std::string& name) -> Status {
        fd = posix::UniqueFd(::open(name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) return std::unexpected(posix::ErrnoError(errno, "cannot create", name));
        return {};
      });
  if (!created) return std::unexpected(created.error());
  if (::unlink(created->c_str()) != 0) return std::unexpected(posix::ErrnoError(errno, "cannot unlink", *created));
  return fd;
}

}  // namespace

Result<std::unique_ptr<AppendFile>> OpenAppendFile(const std::string& path) {
  // Also for a program that did not call it first thing: a log line must never end it.
  FailWritesBeyondFileSizeLimit();
  auto fd = posix::OpenForAppending(path, kNewFileMode, "file");
  if (!fd) return std::unexpected(fd.error());
  return std::make_unique<PosixAppendFile>(std::move(*fd), path);
}

Result<std::unique_ptr<ScratchFile>> CreateScratchFile() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::filesystem::path directory = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  const std::string name = "the scratch file in " + directory.string();
  posix::UniqueFd fd(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0600));
  // EISDIR: a kernel that does not know O_TMPFILE takes it for O_DIRECTORY.
  if (!fd.valid() && (errno == EOPNOTSUPP || errno == EISDIR)) {
    auto named = CreateAndUnlink(directory);
    if (!named) return std::unexpected(named.error());
    fd = std::move(*named);
  }
  if (!fd.valid()) return std::unexpected(posix::ErrnoError(errno, "cannot create a file of no name in", directory));
  return std::make_unique<PosixScratchFile>(std::move(fd), name);
}

Result<bool> DirectoryWritableByOthers(const std::string& directory) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return std::unexpected(posix::ErrnoError(errno, "cannot read", directory));
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace velmora::platform
