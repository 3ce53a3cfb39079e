// SPDX-License-Identifier: Apache-2.0
#pragma once
// A fixture for the commands that work on object lists: a temporary directory holding
// the system root (POSIX), a private seal key file and a work directory to run in, and velmora run in-process or (POSIX) as the real binary
// in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "cli_in_process.h"
#include "support/environment.h"
#include "support/files.h"
#ifndef _WIN32
#include "support/cli_runner.h"
#endif

namespace velmora::testing {

class CliWorkTest : public ::testing::Test {
 protected:
  explicit CliWorkTest(const std::string& keyText) {
    std::filesystem::create_directories(work_);
    WriteBytes(key_, keyText);
    std::filesystem::permissions(key_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  CliResult Velmora(std::initializer_list<std::string> args) {
    const WorkingDirectory cwd(work_);
    return RunCli(args);
  }
  TempDir dir_;
#ifndef _WIN32
  RunResult VelmoraBinary(std::initializer_list<std::string> args) {
    return RunVelmora(args, "cd " + ShellQuote(work_) + " && VELMORA_SYSTEM_ROOT=" +
                                ShellQuote(dir_.File("system")) + " ");
  }
  // Windows: the registry and the event log are those of the test's own Wine prefix.
  ScopedEnvironment systemRoot_{"VELMORA_SYSTEM_ROOT", dir_.File("system")};
#endif
  const std::string key_ = dir_.File("seal.key");
  const std::string work_ = dir_.File("work");
};

}  // namespace velmora::testing
