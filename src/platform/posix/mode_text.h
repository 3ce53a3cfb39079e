// SPDX-License-Identifier: Apache-2.0
#pragma once
// A file's permission bits with setuid, setgid and sticky as four octal digits ("0644",
// "4755"), as messages show them and attribute values store them.
#include <sys/types.h>

#include <string>

namespace velmora::platform::posix {

inline std::string ModeText(mode_t mode) {
  const auto digit = [mode](int shift) { return static_cast<char>('0' + ((mode >> shift) & 7)); };
  return {digit(9), digit(6), digit(3), digit(0)};
}

}  // namespace velmora::platform::posix
