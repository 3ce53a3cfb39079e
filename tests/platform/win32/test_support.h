// SPDX-License-Identifier: Apache-2.0
#pragma once
// Helpers of the Win32 backend tests: Wine detection and names unique to this test run;
// files and scratch directories come from tests/support.
#include <string>

#include "platform/paths.h"
#include "support/files.h"
#include "platform/win32/win32_util.h"

namespace velmora::platform::win32::testing {

// Wine's ntdll exports wine_get_version; Windows' does not.
inline bool RunningUnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// A name no other test run (also one running in parallel) uses.
inline std::string UniqueName(const std::string& prefix) {
  return prefix + std::to_string(GetCurrentProcessId());
}

// The directory of this test program, with its trailing backslash.
inline std::string ProgramDirectory() {
  const std::string self = ModuleFileName();
  return self.substr(0, self.find_last_of(PathSeparators()) + 1);
}

}  // namespace velmora::platform::win32::testing
