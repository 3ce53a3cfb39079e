#pragma once
// A fixture for the commands that work on object lists: a temporary directory holding
// the system root, a private seal key file and a work directory (where check-list writes
// its registry snapshot), and velmora run in-process or as the real binary in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "cli_in_process.h"
#include "support/cli_runner.h"
#include "support/environment.h"
#include "support/files.h"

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
  RunResult VelmoraBinary(std::initializer_list<std::string> args) {
    return RunVelmora(args, "cd " + ShellQuote(work_) + " && VELMORA_SYSTEM_ROOT=" +
                                ShellQuote(dir_.File("system")) + " ");
  }

  TempDir dir_;
  ScopedEnvironment systemRoot_{"VELMORA_SYSTEM_ROOT", dir_.File("system")};
  const std::string key_ = dir_.File("seal.key");
  const std::string work_ = dir_.File("work");
};

}  // namespace velmora::testing
