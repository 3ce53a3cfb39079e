// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where the program lies and how paths separate directories on this system.
#include <string>
#include <string_view>

namespace velmora::platform {

// Full path of the running executable (GetModuleFileNameA / /proc/self/exe).
std::string ModuleFileName();

// The characters that end the directory part of a path: "\\:" on Windows, "/" on POSIX.
std::string_view PathSeparators();

}  // namespace velmora::platform
