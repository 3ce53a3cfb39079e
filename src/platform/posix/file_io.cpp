/*
 * Moves data through read(2) and write(2) in loops that end when all of it is done or an error
 * comes; a call interrupted by a signal is made again.
 */
#include "platform/posix/file_io.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/posix/errors.h"
#include "platform/registry.h"

namespace velmora::platform::posix {

Status WriteAll(int fd, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrnoError(errno, "cannot write", path));
    }
    // A write may take only part of the data: if 4 of 10 bytes went out, the next call gets the
    // last 6.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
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
    // Only 0 marks the end; a short read, as from a pipe, goes round again. An empty file gives an
    // empty string, not an error.
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace velmora::platform::posix
