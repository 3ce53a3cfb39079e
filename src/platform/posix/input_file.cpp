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

namespace velmora::platform {

// Does not close a descriptor this object already holds; the caller must do that first. Setting
// the source to -1 leaves exactly one owner to close it.
void InputFile::TakeFrom(InputFile& other) noexcept {
  handle_ = std::exchange(other.handle_, -1);
  size_ = other.size_;
  regular_ = other.regular_;
  ended_ = other.ended_;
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
      // A short read from a regular file is taken as its end, which saves a further call: 100
      // bytes for a capacity of 4096 sets the flag. A pipe may return less while more is to come,
      // so it never sets it.
      ended_ = regular_ && static_cast<std::size_t>(got) < capacity;
      return static_cast<std::size_t>(got);
    }
    // A read interrupted by a signal is tried again; other errors return 0, just as the end does.
    if (errno != EINTR) return 0;
  }
}

Result<InputFile> InputFile::OpenAs(const std::string& path, bool regularOnly) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging before its type can be
  // checked.
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0)));
  if (!fd.valid()) return std::unexpected(posix::ErrnoError(errno, "cannot open", path));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(posix::ErrnoError(errno, "cannot examine", path));
  // A read-only open() succeeds on a directory, so it has to be refused here.
  if (S_ISDIR(info.st_mode)) return Fail(errc::kAccessDenied, "cannot open " + path + ": is a directory");
  // O_NONBLOCK stays set: reads of a regular file do not wait whatever the flag says.
  if (regularOnly && !S_ISREG(info.st_mode)) return Fail(errc::kAccessDenied, path + ": not a regular file");
  // Until release(), the UniqueFd closes the descriptor on each early return.
  return InputFile(fd.release(), static_cast<std::uint64_t>(info.st_size), S_ISREG(info.st_mode));
}

Result<InputFile> InputFile::Open(const std::string& path) { return OpenAs(path, false); }
Result<InputFile> InputFile::OpenRegular(const std::string& path) { return OpenAs(path, true); }

// A refusal (a sandbox that forbids unshare) leaves the shared table: slower, not wrong.
void UseOwnFileTable() { (void)::unshare(CLONE_FILES); }

}  // namespace velmora::platform
