// SPDX-License-Identifier: Apache-2.0
// The program's own path (/proc/self/exe) and the POSIX path separator.
#include "platform/paths.h"

#include <filesystem>
#include <system_error>

namespace velmora::platform {

std::string ModuleFileName() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::string_view PathSeparators() { return "/"; }

}  // namespace velmora::platform
