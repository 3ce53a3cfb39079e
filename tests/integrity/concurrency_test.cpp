// SPDX-License-Identifier: Apache-2.0
// Many writers at once while the service ticks: waves of 200 `velmora task add`
// processes, started together, edit the task list that a running VLService reads every
// tick. Every add must be in the list at the end, the list's seal must verify, and no
// tick may have found the list unsealed or its seal not matching.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "sandbox.h"
#include "shared/config.h"
#include "shared/task_list.h"
#include "tick_watcher.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr int kWriters = 200;
constexpr int kMaxWaves = 3;
// Inactive entries that make every load and save of the list take a little longer, so
// that the writers of a wave overlap each other and a tick.
constexpr int kFillerTasks = 300;
// A wave starts this long after a tick, shortly before the next one (every 3 s).
constexpr milliseconds kWaveStartAfterTick(2600);

class ConcurrentWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"tasks", "logs", "data", "lists"}) fs::create_directories(sandbox_.Work() / dir);
    sandbox_.MustRunVelmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "task_manager_file_dir", "/d", Tasks()});
    sandbox_.MustRunVelmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "log_dir", "/d", Logs()});
    WriteBytes(Path("data/probe.txt"), "probe\n");
    sandbox_.MustRunVelmora({"make-list", "-a", "sha256", "-o", ProbeList(), Path("data/probe.txt")});

    // The probe task runs on the first tick, which shows the service has begun ticking.
    std::vector<TaskEntry> entries{{true, {"Probe", ProbeList(), 0, 0, 0}}};
    for (int filler = 0; filler < kFillerTasks; ++filler)
      entries.push_back({false, {"Filler " + std::to_string(filler), ProbeList(), 1, 0, 0}});
    WriteGenuinePair(TaskList(), SerializeTaskList(entries), sandbox_.Key());
  }

  std::string Path(const std::string& name) const { return (sandbox_.Work() / name).string(); }
  std::string Tasks() const { return Path("tasks") + "/"; }
  std::string Logs() const { return Path("logs") + "/"; }
  std::string TaskList() const { return Tasks() + std::string(kTaskListFileName); }
  std::string ProbeList() const { return Path("lists/probe.xml"); }
  std::string Log() const { return ReadBytes(Logs() + "vl_service.log"); }

  // Starts kWriters adds together; returns the failures, one line each.
  std::vector<std::string> RunWave(int wave, std::vector<std::string>& added) {
    std::vector<ChildExit> exits(kWriters);
    std::vector<std::string> names;
    for (int writer = 0; writer < kWriters; ++writer)
      names.push_back("Wave " + std::to_string(wave) + " task " + std::to_string(writer));
    {
      std::vector<std::jthread> threads;
      for (int writer = 0; writer < kWriters; ++writer)
        threads.emplace_back([&, writer] {
          exits[writer] = RunChild(sandbox_.Velmora(
              {"task", "add", "--dir", Tasks(), "--name", names[writer], "--list", ProbeList()}));
        });
    }
    std::vector<std::string> failures;
    for (int writer = 0; writer < kWriters; ++writer) {
      if (exits[writer].code == 0) added.push_back(names[writer]);
      else failures.push_back(names[writer] + ": " + exits[writer].Describe());
    }
    return failures;
  }

  Sandbox sandbox_;
};

// The log lines in which a tick found the task list unsealed or its seal not matching.
std::vector<std::string> UnsealedTicks(const std::string& log, const std::string& taskList) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.find("Unable to read HMAC file: " + taskList + ".hmac") != std::string::npos ||
        line.find("Incorrect file format: " + taskList) != std::string::npos)
      lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

TEST_F(ConcurrentWriters, EveryAddKeptAndEveryTickReadASealedList) {
  TickWatcher watcher(sandbox_.Registry());
  const pid_t service = StartChild(sandbox_.Command(VELMORA_SERVICE_PATH, {}));
  ASSERT_GT(service, 0);
  const bool ticking = WaitUntil(
      [&] { return Log().find("Completion of the task Probe. Successfully.") != std::string::npos; },
      std::chrono::seconds(20));

  std::vector<std::string> added, failedAdds;
  std::size_t ticksDuringWaves = 0;
  int waves = 0;
  while (ticking && waves < kMaxWaves && ticksDuringWaves == 0) {
    std::this_thread::sleep_until(watcher.Ticks().back() + kWaveStartAfterTick);
    const auto start = std::chrono::steady_clock::now();
    for (std::string& failure : RunWave(waves++, added)) failedAdds.push_back(std::move(failure));
    const auto end = std::chrono::steady_clock::now();
    for (const auto tick : watcher.Ticks()) ticksDuringWaves += tick >= start && tick <= end;
  }
  // One more tick reads the list as the last writer left it.
  const bool tickedAfter = watcher.WaitForTicks(watcher.Ticks().size() + 1, std::chrono::seconds(10));
  const bool stopped = StopChild(service, std::chrono::seconds(10));

  ASSERT_TRUE(ticking) << "the service never ran its first task:\n" << Log();
  EXPECT_TRUE(stopped) << "the service did not stop within 10 s of SIGTERM";
  EXPECT_GT(ticksDuringWaves, 0u) << "no tick came while the " << waves << " waves of " << kWriters
                                  << " writers ran, so this run proved nothing about the ticks";
  EXPECT_TRUE(tickedAfter) << "no tick after the last wave";

  std::string failures;
  for (std::size_t i = 0; i < failedAdds.size() && i < 5; ++i) failures += "\n  " + failedAdds[i];
  EXPECT_TRUE(failedAdds.empty()) << failedAdds.size() << " of " << waves * kWriters
                                  << " adds failed, e.g." << failures;

  const SealedPair pair = ReadPair(TaskList(), sandbox_.Key());
  ASSERT_TRUE(pair.verifies) << "after " << waves * kWriters << " concurrent adds the task list "
                             << pair.problem;
  const auto entries = ParseTaskListForDesktop(pair.content);
  ASSERT_TRUE(entries) << entries.error().message;
  std::set<std::string> present;
  for (const TaskEntry& entry : *entries) present.insert(entry.task.name);
  std::vector<std::string> lost;
  for (const std::string& name : added)
    if (!present.contains(name)) lost.push_back(name);
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << added.size()
                            << " adds that reported success are missing from the list, e.g. '"
                            << (lost.empty() ? "" : lost.front()) << "'";
  EXPECT_EQ(entries->size(), 1u + kFillerTasks + added.size()) << "the list holds tasks nobody added";

  const std::vector<std::string> unsealed = UnsealedTicks(Log(), TaskList());
  EXPECT_TRUE(unsealed.empty()) << unsealed.size() << " ticks (of " << watcher.Ticks().size()
                                << " seen, " << ticksDuringWaves
                                << " during the writes) found the task list not sealed, e.g. "
                                << (unsealed.empty() ? "" : unsealed.front());
}

}  // namespace
}  // namespace velmora::testing
