// SPDX-License-Identifier: Apache-2.0
// check-list's run log: the real binary keeps the lines it prints where no other user
// can read them or plant anything, so its temporary directory holds no file of the run
// while it runs, and none once it has been killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sandbox.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Whether process `pid` has `file` open.
bool HoldsOpen(pid_t pid, const fs::path& file) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    if (fs::read_symlink(entry.path(), error) == file) return true;
  return false;
}

TEST(RunLog, NoFileOfACheckListRunIsInItsTemporaryDirectory) {
  const Sandbox sandbox;
  // A file that takes GOST many seconds: the run is still hashing it when looked at.
  const fs::path big = sandbox.Work() / "big.bin";
  {
    std::ofstream file(big, std::ios::binary);
    file.seekp((std::int64_t{512} << 20) - 1);
    file.put('\0');
  }
  const std::string list = (sandbox.Work() / "list.xml").string();
  WriteGenuinePair(list,
                   "<objects><o check=\"1\" name=\"big.bin\" path=\"" + (sandbox.Work() / "").string() +
                       "\" size=\"0\" hash=\"0\" alg=\"3\" obj=\"0\"/></objects>",
                   sandbox.Key());

  const pid_t run = StartChild(sandbox.Velmora({"check-list", list}));
  ASSERT_GT(run, 0);
  const bool hashing = WaitUntil([&] { return HoldsOpen(run, big); }, std::chrono::seconds(30));
  const std::vector<std::string> whileRunning = Leftovers({sandbox.Temp(), {}});
  ::kill(run, SIGKILL);
  const ChildExit exit = WaitChild(run);
  ASSERT_TRUE(hashing) << "check-list never opened " << big << ": " << exit.Describe();
  EXPECT_TRUE(exit.killed) << exit.Describe();
  EXPECT_EQ(whileRunning, std::vector<std::string>{});
  EXPECT_EQ(Leftovers({sandbox.Temp(), {}}), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora::testing
