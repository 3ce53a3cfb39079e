// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/errors.h"
#include "platform/registry.h"

namespace velmora::platform::posix {

// Loops over write(2) and read(2) until the data is through, and opens files for appending. Checks
// are made on the open descriptor, not on the name, so they concern the very file written later.
// Failures return with errno's text, and UniqueFd closes what was opened here; the loops leave a
// caller's descriptor open.
Status WriteAll(int fd, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      // An interrupted call wrote nothing, so `data` is still right for another try.
      if (errno == EINTR) continue;
      return std::unexpected(ErrnoError(errno, "cannot write", path));
    }
    // If 4 of 10 bytes were taken, the next round offers the remaining 6.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<UniqueFd> OpenForAppending(const std::string& path, mode_t mode, const std::string& what) {
  const std::string named = what + " " + path;
  // O_NONBLOCK: a FIFO under the name must not block the open; it is refused below and
  // the flag is cleared for the plain file.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd.valid()) {
    if (errno == ELOOP) return Fail(errc::kAccessDenied, "will not append to " + named + ": it is a symbolic link");
    return std::unexpected(ErrnoError(errno, "cannot open " + what, path));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(ErrnoError(errno, "cannot read " + what, path));
  if (!S_ISREG(info.st_mode)) return Fail(errc::kAccessDenied, "will not append to " + named + ": not a plain file");
  // F_SETFL sets the status flags as a whole, so they are read first; otherwise clearing
  // O_NONBLOCK would drop O_APPEND too.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::unexpected(ErrnoError(errno, "cannot set up " + what, path));
  return fd;
}

Result<std::string> ReadAll(const std::filesystem::path& path, const std::string& what) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(ErrnoError(errno, "cannot open " + what, path));
  return ReadAll(fd.get(), path, what);
}

Result<std::string> ReadAll(int fd, const std::filesystem::path& path, const std::string& what) {
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrnoError(errno, "cannot read " + what, path));
    }
    // Zero bytes means end of file, the one way to succeed; a short read just goes round again.
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace velmora::platform::posix
