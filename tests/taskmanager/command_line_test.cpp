// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/command_line.h"

#include <gtest/gtest.h>

#include "shared/version.h"

#ifdef VELMORA_TASKMANAGER_PATH
#include "support/cli_runner.h"
#endif

namespace velmora::taskmanager {
namespace {

TEST(CommandLineOutput, VersionWhereverItStandsAndNothingElse) {
  const std::string version = VersionLine("VLTaskManager");
  EXPECT_EQ(CommandLineOutput({"--version"}), version);
  EXPECT_EQ(CommandLineOutput({"--other", "--version"}), version);
  EXPECT_EQ(CommandLineOutput({}), std::nullopt);
  EXPECT_EQ(CommandLineOutput({"-version", "--versions", "version"}), std::nullopt);
}

#ifdef VELMORA_TASKMANAGER_PATH
// The real Qt program with no display to open a window on: --version still answers.
constexpr char kNoDisplay[] = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ";

TEST(VLTaskManagerProgram, VersionPrintsTheLineAndExitsWithoutAWindow) {
  const testing::RunResult run = testing::Run(VELMORA_TASKMANAGER_PATH, {"--version"}, kNoDisplay);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, VersionLine("VLTaskManager") + "\n");
  EXPECT_EQ(run.out.rfind("VLTaskManager 0.", 0), 0u) << run.out;
}

TEST(VLTaskManagerProgram, WithoutVersionTheSameEnvironmentCannotOpenItsWindow) {
  // The control for the test above: there the window really could not have opened.
  const testing::RunResult run = testing::Run(VELMORA_TASKMANAGER_PATH, {}, kNoDisplay);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
}
#endif

}  // namespace
}  // namespace velmora::taskmanager
