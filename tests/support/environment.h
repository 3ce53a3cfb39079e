// SPDX-License-Identifier: Apache-2.0
#pragma once
// Process-wide settings a test changes for its own duration only: the working directory
// and environment variables, each restored when the guard goes.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::testing {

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

#ifndef _WIN32
// Sets an environment variable for the guard's lifetime, then restores what was there,
// so a test's setting never leaks into the tests that run after it in the same process.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (previous_) ::setenv(name_, previous_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};
#endif

}  // namespace velmora::testing
