// SPDX-License-Identifier: Apache-2.0
// TVLService over real files, the POSIX emulated registry and event log in a temporary
// system root, and a clock the test sets: ticks, the start and stop sequence, install.
#include "service/vl_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fixed_clock.h"
#include "support/held_opens.h"
#include "support/syslog_sink.h"
#include "support/thread_levels.h"
#include "lists/list_transactions.h"
#include "shared/config.h"
#include "shared/seal.h"
#include "shared/service_status.h"
#include "shared/task_list.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FixedClock;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

constexpr std::string_view kKey = "tick-test-key";
constexpr std::size_t kStampLength = 25;  // "[DD.MM.YYYY - hh:mm:ss]: "

std::vector<std::string> Split(const std::string& text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find(separator, begin)) != std::string::npos;
       begin = end + separator.size())
    parts.push_back(text.substr(begin, end - begin));
  if (begin < text.size()) parts.push_back(text.substr(begin));
  return parts;
}

std::string Start(const std::string& name, std::string_view tag) {
  return std::string(kTaskStartText) + name + std::string(tag);
}
std::string Done(const std::string& name, std::string_view outcome = ". Successfully.") {
  return "Completion of the task " + name + std::string(outcome);
}

struct EventRecord {
  std::string source, type, category, id, message;
};

void WriteConfig(platform::Registry& registry, const std::string& name, const std::string& text) {
  auto key = registry.Open(platform::RootKey::LocalMachine, "SOFTWARE\\Velmora",
                           platform::RegAccess::AllAccess, true);
  ASSERT_TRUE(key);
  ASSERT_TRUE((*key)->WriteString(name, text));
}

class ServiceFixture : public ::testing::Test {
 protected:
  ServiceFixture() {
    ::setenv("VELMORA_SYSTEM_ROOT", root_.path().c_str(), 1);
    ::unsetenv("VELMORA_SEAL_KEY_FILE");
    platform_ = platform::CreatePlatform();
    auto clock = std::make_unique<FixedClock>(platform::LocalTime{2010, 1, 4, 8, 0, 0, 0, 1});
    clock_ = clock.get();
    platform_->clock = std::move(clock);
    WriteKey(kKey);
  }
  ~ServiceFixture() override { ::unsetenv("VELMORA_SYSTEM_ROOT"); }

  // The program lives in dir_; with no SOFTWARE\Velmora key the task list, the log and
  // the seal key are all beside it.
  std::string Dir() const { return dir_.Prefix(); }
  std::string ModuleFile() const { return Dir() + "VLService.exe"; }
  std::unique_ptr<TVLService> MakeService(std::chrono::milliseconds interval = kTickInterval) {
    return std::make_unique<TVLService>(*platform_, ModuleFile(), interval);
  }

  void WriteKey(std::string_view key) {
    const std::string file = Dir() + "vl_seal.key";
    WriteBytes(file, key);
    ::chmod(file.c_str(), 0600);
  }

  void SaveTasks(const std::vector<TaskEntry>& entries) {
    CHashManager hasher;
    ASSERT_EQ(SaveTaskList(hasher, Dir(), entries, kKey).outcome, SaveTaskListOutcome::Saved);
  }
  static TaskEntry Task(std::string name, std::string list, std::int16_t freq,
                        std::int16_t time = 0, bool checked = true) {
    return {checked, {std::move(name), std::move(list), freq, 0, time}};
  }

  // An object list of file entries (name, alg, hash) in dir_, sealed unless told not to.
  std::string ObjectList(const std::string& name,
                         const std::vector<std::tuple<std::string, int, std::string>>& files,
                         bool seal = true) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<List>";
    for (const auto& [file, alg, hash] : files)
      xml += "<Item check=\"1\" hash=\"" + hash + "\" name=\"" + file + "\" path=\"" + Dir() +
             "\" size=\"0\" alg=\"" + std::to_string(alg) + "\" obj=\"0\"/>";
    xml += "</List>";
    return RawList(name, xml, seal);
  }
  std::string RawList(const std::string& name, const std::string& bytes, bool seal = true) {
    const std::string path = Dir() + name;
    WriteBytes(path, bytes);
    CHashManager hasher;
    if (seal) {
      EXPECT_EQ(WriteSeal(hasher, path, kKey), WriteSealResult::Sealed);
    }
    return path;
  }

  void TickAt(TVLService& service, int hour, int minute, int second) {
    clock_->Set({2010, 1, 4, hour, minute, second, 0, 1});
    service.Timer1Timer();
  }

  // The log's messages without their stamps; each line must end in CR LF.
  std::vector<std::string> LogMessages(const std::string& logDir) const {
    const std::string bytes = ReadBytes(logDir + "vl_service.log");
    EXPECT_TRUE(bytes.empty() || bytes.ends_with("\r\n"));
    std::vector<std::string> messages;
    for (const std::string& line : Split(bytes, "\r\n")) messages.push_back(line.substr(kStampLength));
    return messages;
  }
  std::vector<std::string> LogMessages() const { return LogMessages(Dir()); }

  // Waits up to ten seconds for `line` to appear in the log of `logDir`.
  static void WaitForLogLine(const std::string& logDir, const std::string& line) {
    for (int i = 0; i < 1000 && ReadBytes(logDir + "vl_service.log").find(line) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Points log_dir and task_manager_file_dir at the two directories and returns a sealed
  // object list whose first object takes many seconds to hash.
  std::string PrepareLongVerification(const TempDir& logs, const TempDir& tasks,
                                      const std::string& listName) {
    WriteConfig(*platform_->registry, "log_dir", logs.Prefix());
    WriteConfig(*platform_->registry, "task_manager_file_dir", tasks.Prefix());
    WriteSparseFile(Dir() + "big.bin", std::int64_t{512} << 20);
    return ObjectList(listName, {{"big.bin", 3, "0"}, {"gone.bin", 14, "0x00000000"}});
  }

  // Adds a malformed line under a key that has nothing to do with the service, which keeps
  // the whole hive from being read; gives "<hive> line N: ", as messages name the place.
  std::string BreakHive() {
    hiveBeforeBreak_ = ReadBytes(HiveFile());
    WriteBytes(HiveFile(), hiveBeforeBreak_ + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Unrelated]\r\n\"broken\"\r\n");
    return HiveFile().string() + " line " + std::to_string(std::ranges::count(hiveBeforeBreak_, '\n') + 2) + ": ";
  }
  void MendHive() { WriteBytes(HiveFile(), hiveBeforeBreak_); }
  fs::path HiveFile() const { return root_.path() / "registry" / "HKEY_LOCAL_MACHINE.reg"; }

  // A file of `size` zero bytes that takes no disk space.
  static void WriteSparseFile(const std::string& path, std::int64_t size) {
    std::ofstream file(path, std::ios::binary);
    file.seekp(size - 1);
    file.put('\0');
  }

  std::vector<EventRecord> Events() const {
    std::vector<EventRecord> records;
    for (const std::string& line : Split(ReadBytes(root_.path() / "eventlog" / "Application.log"), "\n")) {
      const auto fields = Split(line, "\t");
      if (fields.size() == 6) records.push_back({fields[1], fields[2], fields[3], fields[4], fields[5]});
    }
    return records;
  }

  // The events of one source as "type|id|message", in order.
  std::vector<std::string> EventsOf(const std::string& source) const {
    std::vector<std::string> events;
    for (const EventRecord& event : Events())
      if (event.source == source) events.push_back(event.type + "|" + event.id + "|" + event.message);
    return events;
  }

  TempDir root_, dir_;
  std::string hiveBeforeBreak_;
  testing::SyslogSink syslog_;  // every report also reaches syslog, here the test's own
  std::unique_ptr<platform::Platform> platform_;
  FixedClock* clock_ = nullptr;
};

using TickTest = ServiceFixture;

TEST_F(TickTest, SealProblemsRunNoTaskAndTheTickStillCloses) {
  const std::string list = ObjectList("ok.xml", {});
  SaveTasks({Task("Boot", list, 0), Task("Nine", list, 1, 9), Task("Ten", list, 1, 10)});
  const std::string taskList = Dir() + "vl_tm.xml", sealFile = taskList + ".hmac";
  const std::string seal = ReadBytes(sealFile);
  const std::string unreadable2 = "Unable to read HMAC file: " + sealFile + " (2)";
  const std::string unreadable1 = "Unable to read HMAC file: " + sealFile + " (1)";
  const std::string incorrect = "Incorrect file format: " + taskList;
  std::string lower = seal;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  auto service = MakeService();
  ASSERT_TRUE(service->OpenRun());
  fs::remove(sealFile);
  TickAt(*service, 8, 59, 50);  // seal missing, list present: (2), then the mismatch
  WriteBytes(sealFile, seal + "\r\n");
  TickAt(*service, 9, 0, 1);    // 42 bytes: (1) and nothing else
  WriteBytes(sealFile, lower);
  TickAt(*service, 9, 0, 4);    // lower-case digits: mismatch
  WriteBytes(sealFile, seal);
  // Sealed again: Boot is gone with the first tick, and Nine's 09:00:00.000 lies before
  // the window that the (1) tick's closing steps started at 09:00:01.
  TickAt(*service, 9, 0, 7);
  TickAt(*service, 10, 0, 2);
  fs::remove(sealFile);
  fs::remove(taskList);
  TickAt(*service, 10, 0, 5);   // neither file: (2) only
  service->CloseRun();

  const std::vector<std::string> expected = {
      "Service start.", unreadable2, incorrect, unreadable1, incorrect,
      Start("Ten", kDailyTag), Done("Ten"), unreadable2, "Completion of the service."};
  EXPECT_EQ(LogMessages(), expected);
}

TEST_F(TickTest, DueTasksRunInListOrderAndAtStartTasksOncePerRun) {
  WriteBytes(Dir() + "three.bin", "abc");
  const std::string good = ObjectList("good.xml", {{"three.bin", 14, "0x00000003"}, {"gone.bin", 14, "0x00000000"}});
  const std::string unsealed = ObjectList("unsealed.xml", {}, false);
  const std::string wrong = ObjectList("wrong.xml", {});
  WriteBytes(wrong + ".hmac", std::string(40, 'A'));
  SaveTasks({Task("A", good, 0), Task("Off", good, 0, 0, false), Task("B", unsealed, 0),
             Task("Never", good, 3), Task("C", wrong, 0)});

  auto service = MakeService();
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(service->OpenRun());
    TickAt(*service, 8, 0, 3);
    TickAt(*service, 8, 0, 6);  // at-start tasks are not offered again in a run
    service->CloseRun();
  }

  const std::vector<std::string> oneRun = {
      "Service start.",
      Start("A", kDailyTag),
      "Unable to read " + Dir() + "gone.bin",
      "Object checksum is not correct: " + Dir() + "gone.bin",
      Done("A"),
      Start("B", kDailyTag),
      "Unable to read HMAC file: " + unsealed + ".hmac",
      Done("B", ". Unable to read HMAC file."),
      Start("C", kDailyTag),
      "Incorrect file format: " + wrong + " or file is corrupted",
      Done("C", ". Incorrect file format 'vl xm' or file is corrupted."),
      "Completion of the service."};
  std::vector<std::string> twoRuns = oneRun;
  twoRuns.insert(twoRuns.end(), oneRun.begin(), oneRun.end());
  EXPECT_EQ(LogMessages(), twoRuns);

  // A changed object is a warning; an object list whose seal is missing or wrong is an
  // error, reported once in each run.
  for (const EventRecord& event : Events()) EXPECT_EQ(event.source, "VLService");
  const std::string mismatch = "Object checksum is not correct: " + Dir() + "gone.bin";
  const std::vector<std::string> run = {"0|1|Service start.", "2|1|" + mismatch,
                                        "1|1|Unable to read HMAC file: " + unsealed + ".hmac",
                                        "1|1|Incorrect file format: " + wrong + " or file is corrupted",
                                        "0|1|Completion of the service."};
  std::vector<std::string> expectedEvents = run;
  expectedEvents.insert(expectedEvents.end(), run.begin(), run.end());
  EXPECT_EQ(EventsOf("VLService"), expectedEvents);
}

// The workers value changes how many threads hash, never what the log says; a value of
// the wrong type is said in the log and the task runs with the default.
TEST_F(TickTest, TheWorkersValueLeavesTheLogAsItIs) {
  std::vector<std::tuple<std::string, int, std::string>> files;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    if (i % 3 != 0) WriteBytes(Dir() + name, "abc");
    files.emplace_back(name, 14, i % 4 == 0 ? "0x00000000" : "0x00000003");
  }
  SaveTasks({Task("A", ObjectList("many.xml", files), 0)});
  auto config = platform_->registry->Open(platform::RootKey::LocalMachine, kConfigKey,
                                          platform::RegAccess::AllAccess, true);
  ASSERT_TRUE(config);
  const auto runWith = [&](auto setValue) {
    setValue(**config);
    std::filesystem::remove(Dir() + "vl_service.log");
    auto service = MakeService();
    EXPECT_TRUE(service->OpenRun());
    TickAt(*service, 8, 0, 3);
    service->CloseRun();
    return LogMessages();
  };
  const auto one = runWith([](platform::RegistryKey& key) { key.WriteDword(kWorkersValue, 1).value(); });
  EXPECT_EQ(std::ranges::count_if(one, [](const std::string& line) { return line.starts_with("Object checksum"); }), 20);
  for (const std::uint32_t workers : {2u, 16u})
    EXPECT_EQ(runWith([&](platform::RegistryKey& key) { key.WriteDword(kWorkersValue, workers).value(); }), one) << workers;

  auto text = runWith([](platform::RegistryKey& key) { key.WriteString(kWorkersValue, "8").value(); });
  ASSERT_EQ(text.size(), one.size() + 1);
  EXPECT_TRUE(text[1].starts_with("cannot read registry value HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\workers: ")) << text[1];
  EXPECT_TRUE(text[1].ends_with("; 2 workers hash this tick")) << text[1];
  text.erase(text.begin() + 1);
  EXPECT_EQ(text, one);
}

// The real event log, noting with each event the levels of the thread that reported it.
class LevelsNotingEventLog final : public platform::EventLog {
 public:
  explicit LevelsNotingEventLog(std::unique_ptr<platform::EventLog> real) : real_(std::move(real)) {}

  platform::Result<std::unique_ptr<platform::EventSource>> RegisterSource(std::string_view name) override {
    auto source = real_->RegisterSource(name);
    if (!source) return source;
    return std::make_unique<Source>(std::move(*source), *this);
  }
  // The first string of each event and the levels it was reported at, in order.
  std::vector<std::pair<std::string, testing::ThreadLevels>> Noted() const {
    std::lock_guard lock(mutex_);
    return noted_;
  }

 private:
  class Source final : public platform::EventSource {
   public:
    Source(std::unique_ptr<platform::EventSource> real, LevelsNotingEventLog& log)
        : real_(std::move(real)), log_(log) {}
    platform::Status Report(platform::EventType type, std::uint16_t category, std::uint32_t eventId,
                            const std::vector<std::string>& strings) override {
      {
        std::lock_guard lock(log_.mutex_);
        log_.noted_.emplace_back(strings.empty() ? std::string() : strings.front(), testing::MyThreadLevels());
      }
      return real_->Report(type, category, eventId, strings);
    }

   private:
    std::unique_ptr<platform::EventSource> real_;
    LevelsNotingEventLog& log_;
  };

  std::unique_ptr<platform::EventLog> real_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, testing::ThreadLevels>> noted_;
};

// A task's verification runs at background priority (nice 10 higher, the idle I/O
// class), with one worker and with several, without a priority value and with priority
// 0; with priority 1 at the tick's own; with a priority that is no DWORD at background
// priority, as the log says. The tick's own steps and the thread after the tick keep the
// priority they had.
TEST_F(TickTest, VerificationRunsAtBackgroundPriority) {
  WriteBytes(Dir() + "three.bin", "abc");
  SaveTasks({Task("A", ObjectList("changed.xml", {{"three.bin", 14, "0x00000000"}}), 0)});
  auto noting = std::make_unique<LevelsNotingEventLog>(std::move(platform_->eventLog));
  const LevelsNotingEventLog& events = *noting;
  platform_->eventLog = std::move(noting);
  auto config = platform_->registry->Open(platform::RootKey::LocalMachine, kConfigKey,
                                          platform::RegAccess::AllAccess, true);
  ASSERT_TRUE(config);
  const std::string mismatch = "Object checksum is not correct: " + Dir() + "three.bin";
  const struct {
    std::uint32_t workers;
    std::optional<std::uint32_t> priority;
    bool asText = false;  // the priority written as REG_SZ
  } cases[] = {{1, std::nullopt}, {4, std::nullopt}, {1, 0}, {4, 0}, {1, 1}, {4, 1}, {4, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.workers << " workers, priority " << c.priority.value_or(99)
                                      << (c.asText ? " as text" : ""));
    ASSERT_TRUE((*config)->WriteDword(kWorkersValue, c.workers));
    if (c.priority && c.asText) {
      ASSERT_TRUE((*config)->WriteString(kPriorityValue, std::to_string(*c.priority)));
    } else if (c.priority) {
      ASSERT_TRUE((*config)->WriteDword(kPriorityValue, *c.priority));
    }
    const bool background = c.priority.value_or(0) == 0 || c.asText;
    std::filesystem::remove(Dir() + "vl_service.log");
    const std::size_t seen = events.Noted().size();
    std::optional<testing::ThreadLevels> before, after;
    // A thread of its own: without CAP_SYS_NICE its nice value stays raised after the tick.
    std::thread([&] {
      before = testing::MyThreadLevels();
      auto service = MakeService();
      ASSERT_TRUE(service->OpenRun());
      TickAt(*service, 8, 0, 3);
      service->CloseRun();
      after = testing::MyThreadLevels();
    }).join();
    ASSERT_TRUE(before && after);
    const auto noted = events.Noted();
    ASSERT_EQ(noted.size(), seen + 3);
    EXPECT_EQ(noted[seen].first, "Service start.");
    EXPECT_EQ(noted[seen].second, *before);
    EXPECT_EQ(noted[seen + 1].first, mismatch);
    EXPECT_EQ(noted[seen + 1].second,
              background ? (testing::ThreadLevels{std::min(before->nice + 10, 19), testing::kIdleIoPriority}) : *before);
    EXPECT_EQ(noted[seen + 2].first, "Completion of the service.");
    EXPECT_EQ(noted[seen + 2].second.ioPriority, before->ioPriority);
    EXPECT_EQ(after->ioPriority, before->ioPriority);
    if (::geteuid() == 0) {  // root may bring the nice value back down
      EXPECT_EQ(*after, *before);
    }
    const auto logged = LogMessages();
    EXPECT_EQ(std::ranges::count_if(logged,
                                    [](const std::string& line) {
                                      return line.starts_with("cannot read registry value "
                                                              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\priority: ") &&
                                             line.ends_with("; the tasks are verified at background priority this tick");
                                    }),
              c.asText ? 1 : 0)
        << ::testing::PrintToString(logged);
  }
}

// A task list that does not parse ends its tick as an error event of the program; an
// object list that cannot be loaded ends only its own task, with the "Incorrect file
// format" completion and an error event, and the tasks after it still run in that tick.
TEST_F(TickTest, AListThatCannotBeLoadedEndsOnlyItsOwnTask) {
  const std::string good = ObjectList("good.xml", {});
  const std::string broken = RawList("broken.xml", "<List><Item check=\"1\"");
  auto service = MakeService();
  ASSERT_TRUE(service->OpenRun());

  // A sealed task list that does not parse.
  RawList("vl_tm.xml", "<VLTaskList><Node check=\"2\" name=\"x\"/></VLTaskList>");
  TickAt(*service, 8, 59, 58);
  SaveTasks({Task("Broken", broken, 1, 9), Task("Later", good, 1, 9), Task("Last", good, 1, 9),
             Task("Ten", good, 1, 10)});
  TickAt(*service, 9, 0, 2);
  TickAt(*service, 9, 0, 5);
  TickAt(*service, 10, 0, 1);
  service->CloseRun();

  const auto messages = LogMessages();
  ASSERT_EQ(messages.size(), 11u) << ::testing::PrintToString(messages);
  const std::string notLoaded = messages[2];
  EXPECT_TRUE(notLoaded.starts_with("Unable to load object list " + broken + ": object list is not well-formed XML"))
      << notLoaded;
  const std::vector<std::string> expected = {
      "Service start.", Start("Broken", kDailyTag), notLoaded,
      Done("Broken", ". Incorrect file format 'vl xm' or file is corrupted."),
      Start("Later", kDailyTag), Done("Later"), Start("Last", kDailyTag), Done("Last"),
      Start("Ten", kDailyTag), Done("Ten"), "Completion of the service."};
  EXPECT_EQ(messages, expected);

  const auto programErrors = EventsOf("VLService.exe");
  ASSERT_EQ(programErrors.size(), 1u);
  EXPECT_TRUE(programErrors[0].starts_with("1|0|")) << programErrors[0];
  EXPECT_EQ(EventsOf("VLService"), (std::vector<std::string>{"0|1|Service start.", "1|1|" + notLoaded,
                                                             "0|1|Completion of the service."}));
}

// A hive that does not parse (one malformed line under an unrelated key) never sends the
// tick to the program's own directory: before any configuration was read no task runs;
// after, the tasks of the last task-list directory read run on. Each state is one log line
// and one event, the first naming the hive's file and line; a mended hive is taken at once.
TEST_F(TickTest, AHiveThatDoesNotParseKeepsTheLastConfigurationRead) {
  TempDir logs, tasks;
  WriteConfig(*platform_->registry, "log_dir", logs.Prefix());
  WriteConfig(*platform_->registry, "task_manager_file_dir", tasks.Prefix());
  const std::string good = ObjectList("good.xml", {});
  CHashManager hasher;
  ASSERT_EQ(SaveTaskList(hasher, tasks.Prefix(), {Task("Nine", good, 1, 9), Task("Ten", good, 1, 10)}, kKey).outcome,
            SaveTaskListOutcome::Saved);
  // Where a guess would look: the program's directory, with tasks due at every tick.
  SaveTasks({Task("Guess", good, 0), Task("Guess", good, 1, 9), Task("Guess", good, 1, 10)});

  auto service = MakeService();
  ASSERT_TRUE(service->OpenRun());
  const std::string where = BreakHive();
  TickAt(*service, 8, 59, 58);
  MendHive();
  TickAt(*service, 9, 0, 3);
  BreakHive();
  TickAt(*service, 10, 0, 3);
  TickAt(*service, 10, 0, 6);
  MendHive();
  TickAt(*service, 10, 0, 9);
  service->CloseRun();

  const std::string cause = "cannot open registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora: its registry hive is "
                            "malformed: registry hive " + where + "expected '=' after the value name";
  const std::string nothingRuns = "Unable to read the configuration, no task runs until it can be read: " + cause;
  const std::string keptOn = "Unable to read the configuration, the task list is still read from " + tasks.Prefix() +
                             ": " + cause;
  const std::string again = "The configuration can be read again.";
  EXPECT_EQ(LogMessages(logs.Prefix()),
            (std::vector<std::string>{"Service start.", nothingRuns, again, Start("Nine", kDailyTag), Done("Nine"),
                                      keptOn, Start("Ten", kDailyTag), Done("Ten"), again,
                                      "Completion of the service."}));
  EXPECT_EQ(EventsOf("VLService.exe"),
            (std::vector<std::string>{"1|0|" + nothingRuns, "4|1|" + again, "1|0|" + keptOn, "4|1|" + again}));
  EXPECT_FALSE(fs::exists(Dir() + "vl_service.log"));
}

TEST_F(TickTest, AnUnusableSealKeyRunsNothingUntilItIsMended) {
  const std::string good = ObjectList("good.xml", {});
  SaveTasks({Task("Nine", good, 1, 9)});
  fs::remove(Dir() + "vl_seal.key");
  auto service = MakeService();
  ASSERT_TRUE(service->OpenRun());
  TickAt(*service, 9, 0, 1);
  TickAt(*service, 9, 0, 4);
  WriteKey(kKey);
  TickAt(*service, 9, 0, 7);  // nothing due any more today
  clock_->Set({2010, 1, 5, 9, 0, 2, 0, 2});
  service->Timer1Timer();
  service->CloseRun();

  const auto messages = LogMessages();
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_TRUE(messages[1].starts_with("Unable to load the seal key, no task runs: ")) << messages[1];
  EXPECT_NE(messages[1].find(Dir() + "vl_seal.key"), std::string::npos) << messages[1];
  EXPECT_EQ(messages[2], messages[1]);
  EXPECT_EQ(messages[3], Start("Nine", kDailyTag));
  EXPECT_EQ(messages[4], Done("Nine"));
  int keyErrors = 0;
  for (const EventRecord& event : Events()) keyErrors += event.type == "1" && event.message == messages[1];
  EXPECT_EQ(keyErrors, 1);  // reported once, not every tick
}

// Tampering with the task list is logged on every tick but reported when its state
// appears or changes, and once more, as information, when the list verifies again.
TEST_F(TickTest, TaskListTamperingIsReportedOncePerChangeOfState) {
  SaveTasks({Task("Late", ObjectList("ok.xml", {}), 1, 23)});
  const std::string taskList = Dir() + "vl_tm.xml", sealFile = taskList + ".hmac";
  const std::string bytes = ReadBytes(taskList), seal = ReadBytes(sealFile);
  auto service = MakeService();
  ASSERT_TRUE(service->OpenRun());
  int second = 0;
  const auto ticks = [&](int count) {
    for (int i = 0; i < count; ++i) TickAt(*service, 9, 0, second += 3);
  };
  ticks(1);
  WriteBytes(taskList, bytes + " ");
  ticks(3);
  std::filesystem::remove(sealFile);
  ticks(2);
  WriteBytes(taskList, bytes);
  WriteBytes(sealFile, seal);
  ticks(2);
  WriteBytes(sealFile, seal + "\n");
  ticks(2);
  service->CloseRun();

  const std::string mismatch = "Incorrect file format: " + taskList;
  const std::string missing = "Unable to read HMAC file: " + sealFile + " (2)";
  const std::string wrongLength = "Unable to read HMAC file: " + sealFile + " (1)";
  const std::string again = "Task list " + taskList + " verifies again.";
  const std::vector<std::string> expected = {"0|1|Service start.", "1|1|" + mismatch, "1|1|" + missing,
                                             "4|1|" + again, "1|1|" + wrongLength,
                                             "0|1|Completion of the service."};
  EXPECT_EQ(EventsOf("VLService"), expected);
  const auto messages = LogMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), mismatch), 5);  // 3 mismatches, 2 with the seal missing
  EXPECT_EQ(std::count(messages.begin(), messages.end(), missing), 2);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), wrongLength), 2);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), again), 0);  // the log lines are as they were

  // syslog has the same reports, each with the priority of its type (facility daemon).
  const auto datagrams = syslog_.Messages(expected.size());
  ASSERT_EQ(datagrams.size(), expected.size());
  const char* priorities[] = {"<30>", "<27>", "<27>", "<30>", "<27>", "<30>"};
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    EXPECT_TRUE(datagrams[i].starts_with(priorities[i])) << datagrams[i];
    EXPECT_TRUE(datagrams[i].ends_with("]: " + expected[i].substr(4))) << datagrams[i];
  }
}

// An object list's seal problem is reported once however many tasks meet it, and its
// repair once, when a task finds the list verifying again.
TEST_F(TickTest, ObjectListTamperingIsReportedOnceAndItsRepairOnce) {
  const std::string list = ObjectList("objects.xml", {});
  const std::string bytes = ReadBytes(list);
  SaveTasks({Task("Nine", list, 1, 9), Task("Ten", list, 1, 10)});
  auto service = MakeService();
  ASSERT_TRUE(service->OpenRun());
  WriteBytes(list, bytes + " ");
  TickAt(*service, 9, 0, 3);
  TickAt(*service, 10, 0, 3);
  WriteBytes(list, bytes);
  clock_->Set({2010, 1, 5, 9, 0, 3, 0, 2});
  service->Timer1Timer();
  clock_->Set({2010, 1, 5, 10, 0, 3, 0, 2});
  service->Timer1Timer();
  service->CloseRun();

  const std::vector<std::string> expected = {
      "0|1|Service start.", "1|1|Incorrect file format: " + list + " or file is corrupted",
      "4|1|Object list " + list + " verifies again.", "0|1|Completion of the service."};
  EXPECT_EQ(EventsOf("VLService"), expected);
  const auto messages = LogMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), Done("Nine", ". Incorrect file format 'vl xm' or file is corrupted.")), 1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), Done("Ten")), 1);
}

// An object list in windows-1251 names its Cyrillic files correctly: the unchanged one
// verifies, the changed one is reported under its own name. A list declaring an encoding
// this system cannot convert fails its task with an error naming the encoding.
TEST_F(TickTest, ObjectListsAreReadInTheCodePageTheyDeclare) {
  const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // both in UTF-8,
  const std::string poka = "\xD0\x9F\xD0\xBE\xD0\xBA\xD0\xB0";                      // the names on disk
  WriteBytes(Dir() + privet + ".txt", "abc");
  WriteBytes(Dir() + poka + ".txt", "changed");
  const std::string entries = "<Item check=\"1\" hash=\"0x00000003\" name=\"\xCF\xF0\xE8\xE2\xE5\xF2.txt\" path=\"" + Dir() +
                              "\" size=\"3\" alg=\"14\" obj=\"0\"/><Item check=\"1\" hash=\"0x00000003\" "
                              "name=\"\xCF\xEE\xEA\xE0.txt\" path=\"" + Dir() + "\" size=\"3\" alg=\"14\" obj=\"0\"/>";
  const std::string cyrillic =
      RawList("cyrillic.xml", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<List>" + entries + "</List>");
  const std::string unknown =
      RawList("unknown.xml", "<?xml version=\"1.0\" encoding=\"x-mac-klingon\"?>\r\n<List>" + entries + "</List>");
  SaveTasks({Task("Cyrillic", cyrillic, 0), Task("Unknown", unknown, 0)});
  auto service = MakeService();
  ASSERT_TRUE(service->OpenRun());
  TickAt(*service, 9, 0, 3);
  service->CloseRun();

  const std::string notLoaded = "Unable to load object list " + unknown +
                                ": object list: the encoding \"x-mac-klingon\" is not one this system can convert";
  const std::vector<std::string> expected = {
      "Service start.",
      Start("Cyrillic", kDailyTag),
      "Object checksum is not correct: " + Dir() + poka + ".txt",
      Done("Cyrillic"),
      Start("Unknown", kDailyTag),
      notLoaded,
      Done("Unknown", ". Incorrect file format 'vl xm' or file is corrupted."),
      "Completion of the service."};
  EXPECT_EQ(LogMessages(), expected);
  const auto events = EventsOf("VLService");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], "1|1|" + notLoaded);
}

// A name holding control characters cannot forge a log line or an event record: CR, LF,
// TAB and the other bytes below 0x20 are written escaped, everything else as it is.
TEST_F(TickTest, ControlCharactersInNamesAreEscapedInTheLogAndTheEventLog) {
  const std::string xml = "<List><Item check=\"1\" hash=\"0\" name=\"a&#10;[01.01.2010 - 00:00:00]: forged&#9;&#13;&#1;.txt\" path=\"" +
                          Dir() + "\" size=\"0\" alg=\"2\" obj=\"0\"/></List>";
  SaveTasks({Task("Boot\x7F\xC3\xA9", RawList("forged.xml", xml), 0)});
  auto service = MakeService();
  ASSERT_TRUE(service->OpenRun());
  TickAt(*service, 9, 0, 3);
  service->CloseRun();

  const std::string name = Dir() + "a\\n[01.01.2010 - 00:00:00]: forged\\t\\r\\x01.txt";
  const std::vector<std::string> expected = {
      "Service start.", Start("Boot\x7F\xC3\xA9", kDailyTag), "Unable to read " + name,
      "Object checksum is not correct: " + name, Done("Boot\x7F\xC3\xA9"), "Completion of the service."};
  EXPECT_EQ(LogMessages(), expected);
  EXPECT_EQ(EventsOf("VLService")[1], "2|1|Object checksum is not correct: " + name);
}

// A list made as make-list makes it: the tick reports a file that appeared in a recorded
// directory and a changed mode inside the task's frame, in list order, as warnings.
TEST_F(TickTest, NewFilesAndChangedAttributesAreReportedInTheTasksFrame) {
  struct Quiet final : ListWorkObserver {
    void Collected(const CollectedObjects&) override {}
    void Hashing(std::size_t) override {}
    void EntryMade(std::uint64_t) override {}
    void LeftOut(const vtvitem&, const platform::Error&) override {}
  } quiet;
  const std::string data = Dir() + "data/";
  fs::create_directories(data);
  WriteBytes(data + "a.txt", "alpha");
  ::chmod((data + "a.txt").c_str(), 0644);
  const std::string list = Dir() + "made.xml";
  const ListMaking making{list, kKey, 2, platform::DefaultFileAttributes(), {{data}, {}, 1}};
  ASSERT_EQ(MakeSealedList(*platform_->registry, *platform_->privileges, making, quiet).outcome,
            ListMakingOutcome::Written);
  WriteBytes(data + "new.txt", "new");
  ::chmod((data + "a.txt").c_str(), 0666);
  SaveTasks({Task("Made", list, 0)});
  auto service = MakeService();
  ASSERT_TRUE(service->OpenRun());
  TickAt(*service, 9, 0, 3);
  service->CloseRun();

  const std::vector<std::string> expected = {
      "Service start.", Start("Made", kDailyTag), "New object found: " + data + "new.txt",
      "Object attributes changed: " + data + "a.txt (mode 0644 -> 0666)", Done("Made"), "Completion of the service."};
  EXPECT_EQ(LogMessages(), expected);
  const std::vector<std::string> events = EventsOf("VLService");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1], "2|1|" + expected[2]);
  EXPECT_EQ(events[2], "2|1|" + expected[3]);
}

// A report the event log does not take is said once per run in the log file, not on
// every report, and the other channel (syslog) still has it.
TEST_F(TickTest, AnEventLogThatCannotBeWrittenIsLoggedOncePerRun) {
  WriteBytes(Dir() + "one.bin", "1");
  SaveTasks({Task("Boot", ObjectList("objects.xml", {{"one.bin", 14, "0"}, {"two.bin", 14, "0"}}), 0)});
  fs::create_directories(root_.path() / "eventlog" / "Application.log");  // not a file: not writable
  auto service = MakeService();
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(service->OpenRun());
    TickAt(*service, 9, 0, 3);
    service->CloseRun();
  }
  const auto messages = LogMessages();
  std::vector<std::string> failures;
  for (const std::string& message : messages)
    if (message.starts_with("Unable to write to the event log")) failures.push_back(message);
  ASSERT_EQ(failures.size(), 2u) << ::testing::PrintToString(messages);
  EXPECT_EQ(messages[1], failures[0]);  // the start's own report failed
  EXPECT_TRUE(failures[0].starts_with("Unable to write to the event log (source VLService): cannot open the event log " +
                                      (root_.path() / "eventlog" / "Application.log").string()))
      << failures[0];
  EXPECT_EQ(failures[1], failures[0]);
  EXPECT_EQ(syslog_.Messages(8).size(), 8u);  // per run: start, two changed objects, end
}

using ServiceRunTest = ServiceFixture;

// Others who may write in the log directory could plant the log or a link in its place:
// the start says so once, as a warning, and the log itself is still written.
TEST_F(ServiceRunTest, LogDirectoryOthersMayWriteInIsReportedOnceAsAWarning) {
  TempDir logs;
  WriteConfig(*platform_->registry, "log_dir", logs.Prefix());
  for (const ::mode_t mode : {0700, 0777}) {
    ASSERT_EQ(::chmod(logs.Prefix().c_str(), mode), 0);
    auto service = MakeService();
    ASSERT_TRUE(service->OpenRun());
    service->CloseRun();
  }
  ::chmod(logs.Prefix().c_str(), 0700);
  int warnings = 0;
  for (const EventRecord& event : Events()) {
    if (event.type != "2") continue;
    ++warnings;
    EXPECT_EQ(event.source, "VLService");
    EXPECT_EQ(event.id, "1");
    EXPECT_NE(event.message.find(logs.Prefix()), std::string::npos) << event.message;
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(LogMessages(logs.Prefix()).size(), 4u);  // both runs' start and stop
}

// At start a hive that does not parse is an error event naming its file and line, and the
// service runs nothing, writing no log in its own directory; once mended, it starts.
TEST_F(ServiceRunTest, AHiveThatDoesNotParseAtStartFailsExecuteAndRunsNothing) {
  TempDir logs;
  WriteConfig(*platform_->registry, "log_dir", logs.Prefix());
  SaveTasks({Task("Guess", ObjectList("good.xml", {}), 0)});
  const std::string where = BreakHive();
  // Execute must return on its own; a service that runs on a guess is stopped after a while.
  platform::StopSignal stop;
  auto service = MakeService();
  auto executed = std::async(std::launch::async, [&] { return service->ServiceExecute(stop); });
  const bool returned = executed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!returned) stop.Request();
  EXPECT_TRUE(returned) << "the service ran with a hive that does not parse";
  EXPECT_FALSE(executed.get());
  EXPECT_FALSE(fs::exists(Dir() + "vl_service.log"));
  EXPECT_FALSE(fs::exists(logs.Prefix() + "vl_service.log"));
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, "1");
  EXPECT_EQ(events[0].message, "Service failed on execute: cannot open registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                               "Velmora: its registry hive is malformed: registry hive " + where +
                               "expected '=' after the value name");

  MendHive();
  ASSERT_TRUE(service->OpenRun());
  TickAt(*service, 8, 0, 3);
  service->CloseRun();
  EXPECT_EQ(LogMessages(logs.Prefix()),
            (std::vector<std::string>{"Service start.", Start("Guess", kDailyTag), Done("Guess"),
                                      "Completion of the service."}));
}

TEST_F(ServiceRunTest, LogDirThatIsNotAStringFailsExecuteWithAnErrorEvent) {
  auto key = platform_->registry->Open(platform::RootKey::LocalMachine, "SOFTWARE\\Velmora",
                                       platform::RegAccess::AllAccess, true);
  ASSERT_TRUE(key);
  ASSERT_TRUE((*key)->WriteDword("log_dir", 1));
  platform::StopSignal stop;  // never requested: execute must return on its own
  auto service = MakeService();
  EXPECT_FALSE(service->ServiceExecute(stop));
  EXPECT_FALSE(fs::exists(Dir() + "vl_service.log"));
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].source, "VLService");
  EXPECT_EQ(events[0].type, "1");
  EXPECT_TRUE(events[0].message.starts_with("Service failed on execute: ")) << events[0].message;
}

// A stop while a task hashes a large file: the verification is abandoned at once, the
// half-hashed object is not reported, nothing further runs, and the service ends within
// the 5000 ms wait hint.
TEST_F(ServiceRunTest, StopDuringALongVerificationAbortsIt) {
  TempDir logs, tasks;
  const std::string list = PrepareLongVerification(logs, tasks, "long.xml");
  CHashManager hasher;
  ASSERT_EQ(SaveTaskList(hasher, tasks.Prefix(), {Task("Long", list, 0), Task("Next", list, 0)}, kKey).outcome,
            SaveTaskListOutcome::Saved);

  auto service = MakeService(std::chrono::milliseconds(20));
  platform::StopSignal stop;
  auto execution = std::async(std::launch::async, [&] { return service->ServiceExecute(stop); });
  const std::string started = Start("Long", kDailyTag);
  WaitForLogLine(logs.Prefix(), started);
  stop.Request();
  ASSERT_EQ(execution.wait_for(std::chrono::milliseconds(5000)), std::future_status::ready);
  EXPECT_TRUE(execution.get());

  const std::vector<std::string> expected = {"Service start.", started, "Completion of the service."};
  EXPECT_EQ(LogMessages(logs.Prefix()), expected);
  EXPECT_FALSE(fs::exists(Dir() + "vl_service.log"));
  std::vector<std::string> messages;
  for (const EventRecord& event : Events()) messages.push_back(event.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"Service start.", "Completion of the service."}));
}

// A stop while a task's object list is still being read, before the verification has
// cleared the engine's abort flag for its first object: the stop must survive that
// clear, so no object is hashed and the service ends within the wait hint.
TEST_F(ServiceRunTest, StopWhileTheListIsReadStillAbortsItsVerification) {
  if (const auto unavailable = testing::HeldOpens::Unavailable()) GTEST_SKIP() << *unavailable;
  TempDir logs, tasks;
  // The tick's open of the task's list waits until the test lets it go, after the stop.
  const std::string list = PrepareLongVerification(logs, tasks, "held.xml");
  CHashManager hasher;
  ASSERT_EQ(SaveTaskList(hasher, tasks.Prefix(), {Task("Long", list, 0), Task("Next", list, 0)}, kKey).outcome,
            SaveTaskListOutcome::Saved);
  testing::HeldOpens held(list);
  ASSERT_TRUE(held.Holding());

  auto service = MakeService(std::chrono::milliseconds(20));
  platform::StopSignal stop;
  auto execution = std::async(std::launch::async, [&] { return service->ServiceExecute(stop); });
  const std::string started = Start("Long", kDailyTag);
  WaitForLogLine(logs.Prefix(), started);
  const bool tickReadsTheList = held.WaitForHeldOpen(std::chrono::seconds(10));
  stop.Request();
  // Time for the service thread to raise the abort flag; were it raised only after the
  // verification cleared it, the hashing would still stop, so this cannot fail falsely.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  held.Release();
  ASSERT_EQ(execution.wait_for(std::chrono::milliseconds(5000)), std::future_status::ready);
  EXPECT_TRUE(execution.get());
  ASSERT_TRUE(tickReadsTheList) << "the tick never opened its list";

  const std::vector<std::string> expected = {"Service start.", started, "Completion of the service."};
  EXPECT_EQ(LogMessages(logs.Prefix()), expected);
}

// A tick held in a call the system does not give back (here the open of a task's list,
// as on a share that no longer answers) cannot be waited for: the stop ends the service
// within its bound all the same, with the last line written, and leaves the tick to run
// out once it is let go.
TEST_F(ServiceRunTest, StopEndsTheServiceWithinItsBoundWhileATickIsHeldInTheSystem) {
  if (const auto unavailable = testing::HeldOpens::Unavailable()) GTEST_SKIP() << *unavailable;
  TempDir logs, tasks;
  const std::string list = PrepareLongVerification(logs, tasks, "held.xml");
  CHashManager hasher;
  ASSERT_EQ(SaveTaskList(hasher, tasks.Prefix(), {Task("Held", list, 0)}, kKey).outcome, SaveTaskListOutcome::Saved);
  auto held = std::make_unique<testing::HeldOpens>(list);
  ASSERT_TRUE(held->Holding());

  auto service = MakeService(std::chrono::milliseconds(20));
  platform::StopSignal stop;
  auto execution = std::async(std::launch::async, [&] { return service->ServiceExecute(stop); });
  ASSERT_TRUE(held->WaitForHeldOpen(std::chrono::seconds(10))) << "the tick never opened its list";
  stop.Request();
  const auto stopped = execution.wait_for(kStopTickWait + std::chrono::milliseconds(1500));
  // Let go before any assertion can end the test, so that the service can be destroyed.
  held.reset();
  ASSERT_EQ(stopped, std::future_status::ready);
  EXPECT_TRUE(execution.get());
  EXPECT_TRUE(service->TickLeftRunning());
  const std::string leftRunning = "The tick in progress did not end within " +
                                  std::to_string(kStopTickWait.count()) +
                                  " ms of the stop request; the service ends without waiting for it.";
  EXPECT_EQ(LogMessages(logs.Prefix()), (std::vector<std::string>{"Service start.", Start("Held", kDailyTag),
                                                                  leftRunning, "Completion of the service."}));
  std::vector<std::string> messages;
  for (const EventRecord& event : Events()) messages.push_back(event.type + " " + event.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"0 Service start.", "2 " + leftRunning, "0 Completion of the service."}));
}

TEST_F(ServiceRunTest, InstallRegistersServiceAndEventSourceUninstallRemovesThem) {
  auto service = MakeService();
  const std::string sourceKey = std::string(kEventSourceKeyPrefix) + "VLService";
  ASSERT_TRUE(service->Install());
  EXPECT_EQ(ServiceStatusText(platform_->services->QueryState("VLService")), "Service status: not started");
  auto key = platform_->registry->Open(platform::RootKey::LocalMachine, sourceKey,
                                       platform::RegAccess::Read, false);
  ASSERT_TRUE(key);
  auto values = (*key)->Values();
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 4u);
  const platform::RegValue expected[] = {
      {"CategoryMessageFile", platform::RegType::Sz, ModuleFile(), 0},
      {"EventMessageFile", platform::RegType::Sz, ModuleFile(), 0},
      {"CategoryCount", platform::RegType::Dword, "", 1},
      {"TypesSupported", platform::RegType::Dword, "", 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*values)[i].name, expected[i].name);
    EXPECT_EQ((*values)[i].type, expected[i].type) << expected[i].name;
    EXPECT_EQ((*values)[i].text, expected[i].text) << expected[i].name;
    EXPECT_EQ((*values)[i].dword, expected[i].dword) << expected[i].name;
  }
  EXPECT_FALSE(service->Install());  // already installed

  ASSERT_TRUE(service->Uninstall());
  EXPECT_EQ(ServiceStatusText(platform_->services->QueryState("VLService")), "Service status: not defined");
  EXPECT_FALSE(platform_->registry->Open(platform::RootKey::LocalMachine, sourceKey,
                                         platform::RegAccess::Read, false));
  EXPECT_TRUE(service->ServiceAfterUninstall());  // the key already gone is no error
  EXPECT_FALSE(service->Uninstall());
}

TEST(ServiceSwitches, SlashOrHyphenInAnyCase) {
  struct Case {
    std::vector<std::string_view> args;
    bool install, uninstall, silent;
  };
  const Case cases[] = {
      {{}, false, false, false},
      {{"/INSTALL"}, true, false, false},
      {{"-install", "/Silent"}, true, false, true},
      {{"-UnInstall", "-SILENT"}, false, true, true},
      {{"INSTALL", "--install", "/", "/INSTALLX", "x/silent"}, false, false, false},
  };
  for (const Case& c : cases) {
    const ServiceSwitches s = ParseServiceSwitches(c.args);
    EXPECT_EQ(s.install, c.install) << c.args.size();
    EXPECT_EQ(s.uninstall, c.uninstall) << c.args.size();
    EXPECT_EQ(s.silent, c.silent) << c.args.size();
  }
}

TEST(ServiceSwitches, HelpVersionAndTheFirstUnknownArgument) {
  struct Case {
    std::vector<std::string_view> args;
    bool help, version;
    std::optional<std::string> unknown;
  };
  const Case cases[] = {
      {{}, false, false, std::nullopt},  // as the service manager starts the program
      {{"/?"}, true, false, std::nullopt},
      {{"-h"}, true, false, std::nullopt},
      {{"--HELP"}, true, false, std::nullopt},
      {{"/help", "/install"}, true, false, std::nullopt},
      {{"--version"}, false, true, std::nullopt},
      {{"-Version"}, false, true, std::nullopt},
      {{"/INSTALL", "--install", "x"}, false, false, "--install"},
      {{"INSTALL"}, false, false, "INSTALL"},
      {{"/", "-?x"}, false, false, "/"},
      {{"--h"}, false, false, "--h"},
      {{""}, false, false, ""},
  };
  for (const Case& c : cases) {
    const ServiceSwitches s = ParseServiceSwitches(c.args);
    const std::string trace = c.args.empty() ? "(none)" : std::string(c.args.front());
    EXPECT_EQ(s.help, c.help) << trace;
    EXPECT_EQ(s.version, c.version) << trace;
    EXPECT_EQ(s.unknown, c.unknown) << trace;
  }
  EXPECT_TRUE(ParseServiceSwitches(std::vector<std::string_view>{"/INSTALL", "--install"}).install);
}

}  // namespace
}  // namespace velmora
