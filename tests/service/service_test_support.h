#pragma once
// The service tests' helpers: real temporary files, and a clock that stands still.
#include <filesystem>

#include "../shared/test_files.h"
#include "platform/system.h"

namespace velmora::testing {

class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(platform::LocalTime time = {2010, 1, 7, 9, 5, 3, 0, 4}) : time_(time) {}
  platform::LocalTime Now() const override { return time_; }
  void Set(const platform::LocalTime& time) { time_ = time; }

 private:
  platform::LocalTime time_;
};

// Makes `dir` the working directory (the registry snapshot is written there) and restores
// the previous one.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace velmora::testing
