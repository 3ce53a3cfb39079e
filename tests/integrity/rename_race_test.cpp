// SPDX-License-Identifier: Apache-2.0
// The rename race: a local user who may write in the list's directory but has no key
// renames a list of its own over the sealed file the moment a writer has replaced it.
// Whatever the writer seals must be what it wrote: the forged content may end up in
// place, but never under a seal that verifies.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <thread>

#include "sandbox.h"
#include "lists/object_list.h"
#include "lists/object_list_text.h"
#include "shared/config.h"
#include "shared/task_list.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kWriterRuns = 200;

struct RaceCase {
  const char* name;
  std::string target;   // below the sandbox's working directory
  std::string genuine;  // the sealed starting point of every run
  std::string forged;   // the racer's own list
  std::function<ChildCommand(const Sandbox&, int run)> writer;
  friend void PrintTo(const RaceCase& race, std::ostream* out) { *out << race.name; }
};

RaceCase TaskAddRace() {
  return {"velmora task add", "tasks/vl_tm.xml", SerializeTaskList({}),
          SerializeTaskList({{true, {"Forged", "/home/intruder/list.xml", 0, 0, 0}}}),
          [](const Sandbox& sandbox, int run) {
            return sandbox.Velmora({"task", "add", "--dir", (sandbox.Work() / "tasks").string(), "--name",
                                    "Task " + std::to_string(run), "--list", "/lists/objects.xml"});
          }};
}

RaceCase MakeListRace() {
  return {"velmora make-list", "tasks/objects.xml", RenderObjectList({}),
          RenderObjectList({{"passwd", "/etc/", 0, "0 00", 7, false}}),
          [](const Sandbox& sandbox, int) {
            return sandbox.Velmora({"make-list", "-a", "sha256", "--force", "-o",
                                    (sandbox.Work() / "tasks/objects.xml").string(),
                                    (sandbox.Work() / "data").string()});
          }};
}

class RenameRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(RenameRace, ForgedContentNeverGetsAVerifyingSeal) {
  Sandbox sandbox;
  fs::create_directories(sandbox.Work() / "tasks");
  fs::create_directories(sandbox.Work() / "data");
  WriteBytes((sandbox.Work() / "data" / "watched.txt").string(), "watched\n");
  const std::string target = (sandbox.Work() / GetParam().target).string();
  const std::string& forged = GetParam().forged;
  const std::string& genuine = GetParam().genuine;
  const std::string forgedFile = (sandbox.Work() / "forged.xml").string();
  WriteBytes(forgedFile, forged);
  WriteGenuinePair(target, genuine, sandbox.Key());

  const pid_t racer = StartChild(sandbox.Command(VELMORA_RACER_PATH, {"file-on-change", target, forgedFile}));
  ASSERT_GT(racer, 0);
  ASSERT_TRUE(WaitUntil([&] { return ReadBytes(target) == forged; }, std::chrono::seconds(10)))
      << "the racer never put its list in place";
  Findings findings;
  int swapped = 0, wrote = 0;
  for (int run = 0; run < kWriterRuns; ++run) {
    // Put back by writing into the file in place: its inode stays, so the racer does not
    // take this for a writer's replacement.
    WriteBytes(target, genuine);
    WriteBytes(target + ".hmac", SealOf(genuine, sandbox.Key()));
    const ChildExit exit = RunChild(GetParam().writer(sandbox, run));
    wrote += exit.code == 0;
    // The racer renames within microseconds of the writer's replacement.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const SealedPair pair = ReadPair(target, sandbox.Key());
    if (pair.content != forged) continue;
    ++swapped;
    if (pair.verifies)
      findings.Add("the forged list lies under a seal that verifies",
                   "run " + std::to_string(run) + ", writer " + exit.Describe());
  }
  ::kill(racer, SIGKILL);
  WaitChild(racer);

  EXPECT_TRUE(findings.Empty()) << GetParam().name << ", " << kWriterRuns << " runs, " << swapped
                                << " of them raced:\n" << findings.Report(kWriterRuns);
  EXPECT_GT(wrote, 0) << "no writer run succeeded";
  EXPECT_GT(swapped, 0) << "the racer never replaced the list after a writer, so the race was not run";
}

INSTANTIATE_TEST_SUITE_P(Writers, RenameRace, ::testing::Values(TaskAddRace(), MakeListRace()),
                         [](const auto& info) { return info.index == 0 ? "TaskAdd" : "MakeList"; });

}  // namespace
}  // namespace velmora::testing
