// SPDX-License-Identifier: Apache-2.0
// The writers under a file size limit (ulimit -f): the write that meets the limit is an
// error naming the file, the program exits with its failure status instead of dying of
// SIGXFSZ, the old file (and its seal) stays as it was, and nothing it staged is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "shared/config.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// `velmora args...` in the sandbox with the file size limit set to `blocks` of 512 bytes.
ChildCommand UnderLimit(const Sandbox& sandbox, int blocks, std::vector<std::string> args) {
  std::vector<std::string> shell = {"-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"",
                                    VELMORA_CLI_PATH};
  shell.insert(shell.end(), args.begin(), args.end());
  return sandbox.Command("/bin/sh", shell);
}

class FileSizeLimit : public ::testing::Test {
 protected:
  FileSizeLimit() {
    fs::create_directories(Data());
    fs::create_directories(Lists());
    // Listed, these make a list of some 60 KiB.
    for (int i = 0; i < 300; ++i)
      WriteBytes(Data() / ("a file with a name long enough to fill the list " + std::to_string(i)), std::to_string(i));
  }
  fs::path Data() const { return sandbox_.Work() / "data"; }
  fs::path Lists() const { return sandbox_.Work() / "lists"; }
  std::string List() const { return (Lists() / "system.xml").string(); }

  // Runs the command, which must fail with `exitCode` and a message that names `file` and
  // the limit, and leave `tidy` and TMPDIR as a finished writer leaves them.
  void ExpectRefused(const ChildCommand& command, int exitCode, const std::string& file, const TidyDirectory& tidy) {
    const ChildExit exit = RunChild(command);
    EXPECT_FALSE(exit.killed) << "ended by a signal (SIGXFSZ)";
    EXPECT_EQ(exit.code, exitCode) << exit.Describe();
    EXPECT_NE(exit.output.find(file), std::string::npos) << exit.output;
    EXPECT_NE(exit.output.find("File too large"), std::string::npos) << exit.output;
    EXPECT_EQ(Leftovers(tidy), std::vector<std::string>{});
    EXPECT_EQ(Leftovers({sandbox_.Temp(), {}}), std::vector<std::string>{});
  }

  Sandbox sandbox_;
};

TEST_F(FileSizeLimit, MakeListExitsWithTheFileItCouldNotWrite) {
  ExpectRefused(UnderLimit(sandbox_, 8, {"make-list", "-a", "sha256", "-o", List(), Data().string()}), 3, List(),
                {Lists(), {}});
}

TEST_F(FileSizeLimit, MakeListUpdateKeepsTheOldSealedList) {
  const fs::path first = Data() / "a file with a name long enough to fill the list 0";
  sandbox_.MustRunVelmora({"make-list", "-a", "sha256", "-o", List(), first.string()});
  const SealedPair before = ReadPair(List(), sandbox_.Key());
  ASSERT_TRUE(before.verifies) << before.problem;
  ExpectRefused(UnderLimit(sandbox_, 8, {"make-list", "--update", List(), Data().string()}), 3, List(),
                {Lists(), {"system.xml", "system.xml.hmac"}});
  const SealedPair after = ReadPair(List(), sandbox_.Key());
  EXPECT_TRUE(after.verifies) << after.problem;
  EXPECT_EQ(after.content, before.content);
}

TEST_F(FileSizeLimit, RegAddExitsWithTheHiveItCouldNotWrite) {
  sandbox_.MustRunVelmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "log_dir", "/d", "/var/log/velmora/"});
  const fs::path hive = sandbox_.Registry() / "HKEY_LOCAL_MACHINE.reg";
  const std::string before = ReadBytes(hive);
  ExpectRefused(UnderLimit(sandbox_, 2, {"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "large", "/d",
                                         std::string(4000, 'x')}),
                1, hive.string(), {sandbox_.Registry(), {"HKEY_LOCAL_MACHINE.reg"}});
  EXPECT_EQ(ReadBytes(hive), before);
}

TEST_F(FileSizeLimit, TaskAddExitsWithTheTaskListItCouldNotWrite) {
  const fs::path tasks = sandbox_.Work() / "tasks";
  fs::create_directories(tasks);
  ExpectRefused(UnderLimit(sandbox_, 0, {"task", "add", "--dir", tasks.string(), "--name", "Nightly", "--list", List()}),
                1, (tasks / kTaskListFileName).string(), {tasks, {}});
}

}  // namespace
}  // namespace velmora::testing
