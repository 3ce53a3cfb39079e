#pragma once
// Helpers of the Win32 backend tests: Wine detection, names unique to this test run,
// and a scratch directory.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/system.h"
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

inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDirectory {
 public:
  ScratchDirectory()
      : path_(std::filesystem::temp_directory_path() / UniqueName("velmora-win32-test-")) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::platform::win32::testing
