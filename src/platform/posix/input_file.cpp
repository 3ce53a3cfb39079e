// SPDX-License-Identifier: Apache-2.0
// InputFile on POSIX descriptors.
#include "platform/input_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"
#include "platform/posix/input_file_access.h"

namespace velmora::platform {

namespace {

// What a file that is neither regular nor a directory is, for its refusal.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a file of another kind";
}

Error NotRegular(const std::string& path, mode_t mode) {
  return {errc::kAccessDenied, path + ": not a regular file (" + KindOf(mode) + ")"};
}

// A socket cannot be opened at all (ENXIO, "No such device or address"); its refusal says
// what it is, as for a pipe.
Error OpenFailure(int err, const std::string& path) {
  struct stat info {};
  if (err == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return NotRegular(path, info.st_mode);
  return posix::ErrnoError(err, "cannot open", path);
}

}  // namespace

void InputFile::TakeFrom(InputFile& other) noexcept {
  handle_ = std::exchange(other.handle_, -1);
  size_ = other.size_;
  regular_ = other.regular_;
  looked_ = other.looked_;
  ended_ = other.ended_;
  failed_ = other.failed_;
}

InputFile::InputFile(InputFile&& other) noexcept { TakeFrom(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  // Assigning an object to itself would otherwise close the descriptor it goes on using.
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    TakeFrom(other);
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::size_t InputFile::Read(unsigned char* buffer, std::size_t capacity) {
  if (ended_) return 0;
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, capacity);
    if (got >= 0) {
      ended_ = regular_ && static_cast<std::size_t>(got) < capacity;
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      failed_ = true;
      return 0;
    }
  }
}

std::optional<std::size_t> InputFile::ReadAt(std::uint64_t offset, unsigned char* buffer,
                                            std::size_t capacity) const {
  for (;;) {
    const ssize_t got = ::pread(static_cast<int>(handle_), buffer, capacity, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
}

Result<InputFile> InputFile::OpenAs(const std::string& path, bool regularOnly) {
  // O_NONBLOCK: a pipe opens at once instead of waiting for a writer, and so does a file
  // another process holds a lease on. O_NOCTTY: a terminal put in a file's place does not
  // become the program's.
  const int flags = O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK | O_NOCTTY : 0);
  // An object is opened without following a link first: then its name is no link, which
  // spares the look at the name that its attributes would take. A link is opened again.
  posix::UniqueFd fd(::open(path.c_str(), flags | (regularOnly ? O_NOFOLLOW : 0)));
  const bool nameIsTheFile = fd.valid() && regularOnly;
  if (!fd.valid() && regularOnly && errno == ELOOP) fd = posix::UniqueFd(::open(path.c_str(), flags));
  if (!fd.valid()) return std::unexpected(regularOnly ? OpenFailure(errno, path) : posix::ErrnoError(errno, "cannot open", path));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(posix::ErrnoError(errno, "cannot examine", path));
  if (S_ISDIR(info.st_mode)) return Fail(errc::kAccessDenied, "cannot open " + path + ": is a directory");
  // O_NONBLOCK stays set: reads of a regular file do not wait whatever the flag says.
  if (regularOnly && !S_ISREG(info.st_mode)) return std::unexpected(NotRegular(path, info.st_mode));
  InputFile file(fd.release(), static_cast<std::uint64_t>(info.st_size), S_ISREG(info.st_mode));
  file.looked_ = InputFileAccess::From(info);
  file.looked_.nameIsTheFile = nameIsTheFile;
  return file;
}

Result<InputFile> InputFile::Open(const std::string& path) { return OpenAs(path, false); }
Result<InputFile> InputFile::OpenRegular(const std::string& path) { return OpenAs(path, true); }

// A refusal (a sandbox that forbids unshare) leaves the shared table: slower, not wrong.
void UseOwnFileTable() { (void)::unshare(CLONE_FILES); }

}  // namespace velmora::platform
