#pragma once
// Temporary directories, a fixed clock and whole-file helpers for the service tests.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace velmora::testing {

// A fresh directory under the system's temp directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("velmora_service_" + std::to_string(stamp) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path with a trailing separator, as object lists write directories.
  std::string Prefix() const { return (path_ / "").string(); }

 private:
  std::filesystem::path path_;
};

class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(platform::LocalTime time = {2010, 1, 7, 9, 5, 3, 0, 4}) : time_(time) {}
  platform::LocalTime Now() const override { return time_; }
  void Set(const platform::LocalTime& time) { time_ = time; }

 private:
  platform::LocalTime time_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmora::testing
