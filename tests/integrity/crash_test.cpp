// SPDX-License-Identifier: Apache-2.0
// Writers killed at random moments: every writer of a sealed list (velmora task add,
// make-list, make-list --update, the task manager's save) and of a hive (velmora reg add)
// is started hundreds of times and sent SIGKILL after a random delay between zero and its
// own run time. After every kill the file (and its seal) must hold the old content or the
// new, never a mix, and must verify; the next writer must then succeed and leave nothing
// behind but the files themselves (and their .lock files), even what a killed run left.
#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "checksum/hash_manager.h"
#include "checksum/slots.h"
#include "platform/posix/hive.h"
#include "sandbox.h"
#include "lists/object_list.h"
#include "shared/config.h"
#include "shared/task_list.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

using Fingerprint = std::expected<std::string, std::string>;

// One writer program whose runs are killed. A fingerprint is what the file's content
// stands for (the task names, a value, a checksum): the old and new content differ in it.
class KilledWriter {
 public:
  struct Run {
    ChildCommand command;
    std::string fingerprint;  // what the file stands for once this run completed
  };

  explicit KilledWriter(const Sandbox& sandbox) : sandbox_(sandbox) {}
  virtual ~KilledWriter() = default;

  // Unkilled steps that make what every run needs (registry values, data files).
  virtual void Setup() {}
  // The file the writer replaces; a sealed one is replaced together with F.hmac.
  virtual std::string Target() const = 0;
  virtual bool Sealed() const { return true; }
  virtual Fingerprint Read(std::string_view bytes) const = 0;
  // Makes the inputs of run number `run` and says what it is to leave, given the
  // fingerprint of the file as it is now.
  virtual Run Next(int run, const std::string& current) = 0;
  // The directories the writer works in and the names they may keep.
  virtual std::vector<TidyDirectory> Tidy() const = 0;

 protected:
  const Sandbox& sandbox_;
};

// --- the writers --------------------------------------------------------------------------

std::string TaskNames(const std::vector<TaskEntry>& entries) {
  std::string names;
  for (const TaskEntry& entry : entries) names += (names.empty() ? "" : "|") + entry.task.name;
  return names;
}

std::string WithTask(const std::string& names, const std::string& added) {
  return names.empty() ? added : names + "|" + added;
}

// The task list in <work>/tasks, written by one of the task list's writers.
class TaskListWriter : public KilledWriter {
 public:
  using KilledWriter::KilledWriter;
  std::string Target() const override { return Dir() + std::string(kTaskListFileName); }
  Fingerprint Read(std::string_view bytes) const override {
    auto entries = ParseTaskListForDesktop(bytes);
    if (!entries) return std::unexpected("the task list does not parse: " + entries.error().message);
    return TaskNames(*entries);
  }
  std::vector<TidyDirectory> Tidy() const override {
    return {{Dir(), {std::string(kTaskListFileName), std::string(kTaskListFileName) + ".hmac"}}};
  }

 protected:
  std::string Dir() const { return (sandbox_.Work() / "tasks" / "").string(); }
};

class TaskAdd final : public TaskListWriter {
 public:
  using TaskListWriter::TaskListWriter;
  void Setup() override { fs::create_directories(Dir()); }
  Run Next(int run, const std::string& current) override {
    const std::string name = "T" + std::to_string(run);
    return {sandbox_.Velmora({"task", "add", "--dir", Dir(), "--name", name, "--list", "/lists/objects.xml"}),
            WithTask(current, name)};
  }
};

// The task manager's save, through its session layer (tests/integrity/task_manager_save.cpp).
class TaskManagerSave final : public TaskListWriter {
 public:
  using TaskListWriter::TaskListWriter;
  void Setup() override {
    fs::create_directories(Dir());
    sandbox_.MustRunVelmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "task_manager_file_dir", "/d", Dir()});
  }
  Run Next(int run, const std::string& current) override {
    const std::string name = "M" + std::to_string(run);
    return {sandbox_.Command(VELMORA_TM_SAVE_PATH, {name}), WithTask(current, name)};
  }
  std::vector<TidyDirectory> Tidy() const override {
    auto tidy = TaskListWriter::Tidy();
    tidy.push_back({sandbox_.Registry(), {"HKEY_LOCAL_MACHINE.reg"}});
    return tidy;
  }
};

std::int32_t Sha256Slot() {
  return std::ranges::find(kSlots, std::string_view("sha256"), &SlotInfo::name)->slot;
}

std::string Sha256Text(const std::string& file) {
  CHashManager hasher;
  hasher.SetAllAlgorithms(false);
  hasher.SetAlgorithm(Sha256Slot(), true);
  std::string text;
  EXPECT_EQ(hasher.HashFile(file, text), 0) << file;
  return text;
}

std::string ListedState(std::size_t entries, const std::string& dataHash) {
  return "entries=" + std::to_string(entries) + " data=" + dataHash;
}

// An object list of one data file and one registry key; each run gives the data file
// new content, so the old and the new list differ in the file's checksum.
class ObjectListWriter : public KilledWriter {
 public:
  using KilledWriter::KilledWriter;
  void Setup() override {
    fs::create_directories(sandbox_.Work() / "lists");
    fs::create_directories(sandbox_.Work() / "data");
    sandbox_.MustRunVelmora({"reg", "add", std::string(kListedKey), "/v", "setting", "/d", "listed"});
  }
  std::string Target() const override { return (sandbox_.Work() / "lists" / "objects.xml").string(); }
  Fingerprint Read(std::string_view bytes) const override {
    std::vector<vtvitem> items;
    if (auto read = ReadObjectItems(bytes, items); !read)
      return std::unexpected("the object list does not parse: " + read.error().message);
    const auto data = std::ranges::find(items, std::string("data.txt"), &vtvitem::name);
    return ListedState(items.size(), data == items.end() ? "none" : data->hash);
  }
  std::vector<TidyDirectory> Tidy() const override {
    return {{sandbox_.Work() / "lists", {"objects.xml", "objects.xml.hmac"}}};
  }

 protected:
  static constexpr std::string_view kListedKey = "HKLM\\SOFTWARE\\Listed";
  std::string DataFile() const { return (sandbox_.Work() / "data" / "data.txt").string(); }
  // Gives the data file the content of run `run`; the fingerprint of a list made now.
  std::string ChangeData(int run) const {
    WriteBytes(DataFile(), "content of run " + std::to_string(run) + "\n");
    return ListedState(2, Sha256Text(DataFile()));
  }
};

class MakeList final : public ObjectListWriter {
 public:
  using ObjectListWriter::ObjectListWriter;
  Run Next(int run, const std::string&) override {
    const std::string fresh = ChangeData(run);
    return {sandbox_.Velmora(
                {"make-list", "-a", "sha256", "--force", "-o", Target(), DataFile(), std::string(kListedKey)}),
            fresh};
  }
};

class MakeListUpdate final : public ObjectListWriter {
 public:
  using ObjectListWriter::ObjectListWriter;
  void Setup() override {
    ObjectListWriter::Setup();
    ChangeData(-1);
    sandbox_.MustRunVelmora({"make-list", "-a", "sha256", "-o", Target(), DataFile(), std::string(kListedKey)});
  }
  Run Next(int run, const std::string&) override {
    const std::string fresh = ChangeData(run);
    return {sandbox_.Velmora({"make-list", "--update", Target()}), fresh};
  }
};

class RegAdd final : public KilledWriter {
 public:
  using KilledWriter::KilledWriter;
  std::string Target() const override { return (sandbox_.Registry() / "HKEY_LOCAL_MACHINE.reg").string(); }
  bool Sealed() const override { return false; }
  Fingerprint Read(std::string_view bytes) const override {
    auto hive = platform::posix::ParseHive(bytes, "HKEY_LOCAL_MACHINE", Target());
    if (!hive) return std::unexpected("the hive does not parse: " + hive.error().message);
    const platform::posix::HiveKey* key = platform::posix::FindKey(*hive, {"SOFTWARE", "Race"});
    const platform::RegValue* value = key ? key->FindValue("value") : nullptr;
    return value ? value->text : std::string();
  }
  Run Next(int run, const std::string&) override {
    const std::string data = "run " + std::to_string(run);
    return {sandbox_.Velmora({"reg", "add", "HKLM\\SOFTWARE\\Race", "/v", "value", "/d", data, "/f"}), data};
  }
  std::vector<TidyDirectory> Tidy() const override {
    return {{sandbox_.Registry(), {"HKEY_LOCAL_MACHINE.reg"}}};
  }
};

// --- the campaign ---------------------------------------------------------------------------

// One sandbox and one writer, run after run: kill, check, next writer, check, tidy.
class Lane {
 public:
  Lane(std::unique_ptr<KilledWriter> writer, const Sandbox& sandbox, Findings& findings,
       int firstRun, unsigned seed)
      : writer_(std::move(writer)), sandbox_(sandbox), findings_(findings), run_(firstRun),
        random_(seed), seed_(seed) {}

  // Makes the first file and measures how long an unkilled run takes.
  bool Prepare(std::chrono::nanoseconds& runTime) {
    writer_->Setup();
    std::vector<std::chrono::nanoseconds> times;
    for (int timing = 0; timing < 5; ++timing) {
      const ChildExit exit = RunUnkilled("a timing run");
      if (exit.code != 0) return false;
      times.push_back(exit.took);
    }
    std::ranges::sort(times);
    runTime = times[times.size() / 2];
    return true;
  }

  // Leaves what a run killed just after staging both files leaves when its content equals
  // the file's: F.new and F.hmac.new, copies of the pair.
  void StageCopiesOfThePair() const {
    for (const std::string& file : {writer_->Target(), writer_->Target() + ".hmac"})
      fs::copy_file(file, file + ".new", fs::copy_options::overwrite_existing);
  }

  // The next writer must succeed and tidy whatever was left.
  void RunNextWriter(const std::string& after) {
    RunUnkilled("the next writer after " + after);
    CheckTidy(after);
  }

  void KillRuns(int runs, std::chrono::nanoseconds runTime) {
    std::uniform_int_distribution<long long> delays(0, runTime.count());
    for (int i = 0; i < runs; ++i) {
      const std::chrono::nanoseconds delay(delays(random_));
      const KilledWriter::Run run = writer_->Next(++run_, good_.fingerprint);
      const ChildExit exit = RunAndKill(run.command, delay);
      const std::string where = "run " + std::to_string(run_) + " (seed " + std::to_string(seed_) +
                                "), SIGKILL after " + std::to_string(delay.count() / 1000) + " us" +
                                (exit.killed ? "" : " came after its end (" + exit.Describe() + ")");
      CheckAfterKill(run.fingerprint, where);
      for (const TidyDirectory& tidy : AllTidy()) AgeLeftovers(tidy);
      RunUnkilled("the next writer after " + where);
      CheckTidy(where);
    }
  }

 private:
  struct State {
    std::string fingerprint;
    std::string bytes;
  };

  std::vector<TidyDirectory> AllTidy() const {
    auto tidy = writer_->Tidy();
    tidy.push_back({sandbox_.Temp(), {}});  // make-list's private snapshot directories
    return tidy;
  }

  std::expected<State, std::string> Observe() const {
    if (writer_->Sealed()) {
      SealedPair pair = ReadPair(writer_->Target(), sandbox_.Key());
      if (!pair.verifies) return std::unexpected(pair.problem);
      auto fingerprint = writer_->Read(pair.content);
      if (!fingerprint) return std::unexpected(fingerprint.error());
      return State{*fingerprint, std::move(pair.content)};
    }
    std::error_code error;
    if (!fs::exists(writer_->Target(), error)) return std::unexpected(writer_->Target() + " is missing");
    std::string bytes = ReadBytes(writer_->Target());
    auto fingerprint = writer_->Read(bytes);
    if (!fingerprint) return std::unexpected(fingerprint.error());
    return State{*fingerprint, std::move(bytes)};
  }

  // Puts the last good content back, as a correct writer would have left it, so that one
  // broken run does not break the runs after it.
  void Restore() {
    if (writer_->Sealed()) {
      WriteGenuinePair(writer_->Target(), good_.bytes, sandbox_.Key());
    } else {
      const std::string temp = writer_->Target() + ".test-restore";
      WriteBytes(temp, good_.bytes);
      fs::rename(temp, writer_->Target());
    }
  }

  void CheckAfterKill(const std::string& fresh, const std::string& where) {
    auto state = Observe();
    if (!state) {
      findings_.Add("after the kill the file does not verify or parse", where + ": " + state.error());
      Restore();
    } else if (state->fingerprint == fresh) {
      good_ = std::move(*state);
    } else if (state->fingerprint != good_.fingerprint) {
      findings_.Add("after the kill the file holds neither the old nor the new content",
                    where + ": holds '" + state->fingerprint + "'");
      Restore();
    }
  }

  ChildExit RunUnkilled(const std::string& why) {
    const KilledWriter::Run run = writer_->Next(++run_, good_.fingerprint);
    const ChildExit exit = RunChild(run.command);
    if (exit.code != 0) {
      findings_.Add("an unkilled writer failed", why + ": " + exit.Describe());
      if (good_.bytes.empty()) return exit;  // nothing good to go back to yet
      Restore();
      return exit;
    }
    auto state = Observe();
    if (!state || state->fingerprint != run.fingerprint) {
      findings_.Add("an unkilled writer left the wrong content",
                    why + ": " + (state ? "'" + state->fingerprint + "'" : state.error()));
      if (!good_.bytes.empty()) Restore();
      return exit;
    }
    good_ = std::move(*state);
    return exit;
  }

  void CheckTidy(const std::string& where) {
    for (const TidyDirectory& tidy : AllTidy()) {
      const std::vector<std::string> left = Leftovers(tidy);
      if (left.empty()) continue;
      std::string names;
      for (const std::string& name : left) names += " " + name;
      findings_.Add("files left behind after the next writer ran", where + ":" + names);
      std::error_code ignored;
      for (const std::string& name : left) fs::remove_all(name, ignored);
    }
  }

  std::unique_ptr<KilledWriter> writer_;
  const Sandbox& sandbox_;
  Findings& findings_;
  int run_;
  std::mt19937_64 random_;
  unsigned seed_;
  State good_;
};

struct CrashCase {
  const char* name;
  std::function<std::unique_ptr<KilledWriter>(const Sandbox&)> make;
  friend void PrintTo(const CrashCase& crash, std::ostream* out) { *out << crash.name; }
};

template <class Writer>
CrashCase Case(const char* name) {
  return {name, [](const Sandbox& sandbox) { return std::make_unique<Writer>(sandbox); }};
}

class KilledWriters : public ::testing::TestWithParam<CrashCase> {};

constexpr int kKilledRuns = 1000;

TEST_P(KilledWriters, LeaveTheOldOrTheNewFileAndNoLeftovers) {
  const unsigned lanes = std::clamp(std::thread::hardware_concurrency(), 2u, 12u);
  const int runsPerLane = (kKilledRuns + static_cast<int>(lanes) - 1) / static_cast<int>(lanes);
  Findings findings;
  std::vector<std::chrono::nanoseconds> runTimes(lanes);
  std::random_device seeds;
  {
    std::vector<std::jthread> threads;
    for (unsigned lane = 0; lane < lanes; ++lane) {
      threads.emplace_back([&, lane, seed = seeds()] {
        Sandbox sandbox;
        Lane worker(GetParam().make(sandbox), sandbox, findings, static_cast<int>(lane) * 100000, seed);
        if (worker.Prepare(runTimes[lane])) worker.KillRuns(runsPerLane, runTimes[lane]);
      });
    }
  }
  const int runs = runsPerLane * static_cast<int>(lanes);
  std::ranges::sort(runTimes);
  EXPECT_TRUE(findings.Empty()) << GetParam().name << ": " << runs
                                << " runs, each killed after a random delay up to its own run time (median "
                                << runTimes[lanes / 2].count() / 1000 << " us):\n"
                                << findings.Report(runs);
}

// The kill that the random ones hit about once in a thousand runs, made on purpose: a
// save whose content did not change, killed after staging its seal.
class KilledSealedWriters : public ::testing::TestWithParam<CrashCase> {};

TEST_P(KilledSealedWriters, AStagedCopyOfThePairDoesNotFailTheNextWriter) {
  Sandbox sandbox;
  Findings findings;
  Lane lane(GetParam().make(sandbox), sandbox, findings, 0, 0);
  std::chrono::nanoseconds runTime;
  ASSERT_TRUE(lane.Prepare(runTime)) << findings.Report(5);
  lane.StageCopiesOfThePair();
  lane.RunNextWriter("a run killed once both staged files were written");
  EXPECT_TRUE(findings.Empty()) << GetParam().name << ":\n" << findings.Report(1);
}

std::string CaseName(const ::testing::TestParamInfo<CrashCase>& info) {
  std::string name;
  for (char c : std::string(info.param.name))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Writers, KilledSealedWriters,
                         ::testing::Values(Case<TaskAdd>("velmora task add"),
                                           Case<TaskManagerSave>("the task manager's save"),
                                           Case<MakeList>("velmora make-list"),
                                           Case<MakeListUpdate>("velmora make-list --update")),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(Writers, KilledWriters,
                         ::testing::Values(Case<TaskAdd>("velmora task add"),
                                           Case<TaskManagerSave>("the task manager's save"),
                                           Case<MakeList>("velmora make-list"),
                                           Case<MakeListUpdate>("velmora make-list --update"),
                                           Case<RegAdd>("velmora reg add")),
                         CaseName);

}  // namespace
}  // namespace velmora::testing
