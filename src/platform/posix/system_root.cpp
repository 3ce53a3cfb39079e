// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/system_root.h"

#include "platform/posix/errors.h"

#include <cstdlib>
#include <system_error>

namespace velmora::platform::posix {

std::filesystem::path SystemRoot() {
  const char* root = std::getenv("VELMORA_SYSTEM_ROOT");
  if (root != nullptr && *root != '\0') return root;
  return "/var/lib/velmora";
}

Status EnsureDirectory(const std::filesystem::path& dir) {
  std::error_code ec;
  // Makes missing parents too, and reports no error when the directory already exists.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return Fail(Win32CodeFromErrno(ec.value()), "cannot create directory " + dir.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace velmora::platform::posix
