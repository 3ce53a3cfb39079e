// SPDX-License-Identifier: Apache-2.0
#pragma once
// A throw-away machine for task manager tests: a temporary directory that holds the
// emulated system root (registry, service manager), a private seal key file and the
// task-list directory, with the environment pointing at them and the real POSIX
// platform created over them.
#include <memory>
#include <string>

#include "platform/platform.h"
#include "support/files.h"

namespace velmora::testing {

class TestSystem {
 public:
  TestSystem();
  ~TestSystem();
  TestSystem(const TestSystem&) = delete;
  TestSystem& operator=(const TestSystem&) = delete;

  platform::Platform& Platform() { return *platform_; }
  const std::string& Root() const { return root_; }
  // The program's own directory as the session gets it (trailing slash).
  std::string ProgramDirectory() const { return root_ + "/program/"; }
  // The task-list directory that task_manager_file_dir names (trailing slash).
  std::string TaskDirectory() const { return root_ + "/tasks/"; }
  std::string TaskListPath() const { return TaskDirectory() + "vl_tm.xml"; }
  std::string SealPath() const { return TaskListPath() + ".hmac"; }
  std::string Key() const { return "task manager test key"; }

  // Points task_manager_file_dir at `directory`.
  void SetTaskDirectory(const std::string& directory);
  void RemoveKeyFile();
  // Creates `name` below the root and returns its full path.
  std::string WriteFile(const std::string& name, const std::string& bytes);

 private:
  TempDir dir_;  // removed after the platform over it has gone
  std::string root_;
  std::unique_ptr<platform::Platform> platform_;
};

}  // namespace velmora::testing
