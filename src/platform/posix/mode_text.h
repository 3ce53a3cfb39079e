#pragma once
// A file's permission bits with setuid, setgid and sticky as four octal digits ("0644",
// "4755"), as messages show them and attribute values store them.
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace velmora::platform::posix {

inline std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace velmora::platform::posix
