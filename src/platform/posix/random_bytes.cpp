// SPDX-License-Identifier: Apache-2.0
// Random bytes from getrandom(2).
#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/posix/errors.h"

namespace velmora::platform {

// Fills a string of `count` bytes from getrandom, looping because one call may deliver fewer bytes
// than asked or be interrupted by a signal; a count of 0 makes no call.
Result<std::string> RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t got = 0; got < count;) {
    const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(posix::ErrnoError(errno, "cannot read", "the random source (getrandom)"));
    }
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace velmora::platform
