// SPDX-License-Identifier: Apache-2.0
// RealtimeWatch over real files and lists, with a watcher whose changes the test hands
// over: what is checked, in which frame, and that no change is dropped when the lists are
// handed over again.
#include "lists/realtime.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <set>
#include <thread>
#include <string>

#include "lists/entry_maker.h"
#include "shared/seal.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/fixed_clock.h"

namespace velmora {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

constexpr std::string_view kKey = "real-time test key";

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Hands over the changes the test queued, one batch per wait.
class ScriptedWatcher final : public platform::ChangeWatcher {
 public:
  platform::Status Watch(const std::string& directory) override {
    if (limit && watched.size() >= limit->directories)
      return platform::Fail(platform::errc::kAccessDenied, "cannot watch " + directory + ": no room");
    watched.insert(directory);
    return {};
  }
  std::optional<platform::WatchLimit> Limit() const override { return limit; }
  platform::Status WatchKey(platform::RootKey root, const std::string& subKey) override {
    keys.insert(platform::FullKeyName(root, subKey));
    return {};
  }
  platform::Result<platform::WatchedChanges> Wait(std::chrono::milliseconds) override {
    if (batches.empty()) return platform::WatchedChanges{};
    platform::WatchedChanges next = std::move(batches.front());
    batches.pop_front();
    return next;
  }
  void Wake() override {}

  void Queue(std::vector<platform::WatchedChange> changes) { batches.push_back({std::move(changes), false, {}}); }

  std::set<std::string> watched;
  std::set<std::string> keys;
  std::optional<platform::WatchLimit> limit;
  std::deque<platform::WatchedChanges> batches;
};

class RealtimeTest : public ::testing::Test {
 protected:
  RealtimeTest() { std::filesystem::create_directories(work_); }

  // A list of the files named, made with their checksums now, and of `keys` (their
  // entries), and sealed.
  std::string SealedList(const std::string& name, const std::vector<std::string>& files,
                         const std::vector<vtvitem>& keys = {}) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<objects>";
    for (const vtvitem& key : keys)
      xml += "<o check=\"1\" name=\"" + key.name + "\" path=\"" + key.path + "\" size=\"0\" hash=\"" + key.hash +
             "\" alg=\"2\" obj=\"1\"/>";
    for (const std::string& file : files) {
      CHashManager hasher;
      hasher.SelectOnly(2);
      std::string text;
      EXPECT_EQ(hasher.HashFile(Data(file), text), 0) << file;
      xml += "<o check=\"1\" name=\"" + file + "\" path=\"" + Data("") + "\" size=\"0\" hash=\"" + text +
             "\" alg=\"2\" obj=\"0\"/>";
    }
    const std::string path = (dir_.path() / name).string();
    WriteBytes(path, xml + "</objects>\n");
    CHashManager sealer;
    EXPECT_EQ(WriteSeal(sealer, path, kKey), WriteSealResult::Sealed);
    return path;
  }
  std::string Data(const std::string& file) const { return (dir_.path() / "data" / file).string(); }
  std::string Log() const { return ReadBytes(logFile_); }

  // Runs the watch until nothing waits for its turn.
  void RunUntilQuiet(RealtimeWatch& watch) {
    for (int round = 0; round < 100; ++round) {
      ASSERT_TRUE(watch.RunFor(std::chrono::milliseconds(0)));
      if (!watch.NextDue() && watcher_.batches.empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the changes never came due";
  }

  testing::TempDir dir_;
  std::filesystem::path work_ = dir_.path() / "work";
  testing::ScopedEnvironment root_{"VELMORA_SYSTEM_ROOT", (dir_.path() / "system").string()};
  std::unique_ptr<platform::Platform> platform_ = platform::CreatePlatform();
  testing::FixedClock clock_;
  std::filesystem::path logFile_ = dir_.path() / "watch.log";
  velmora::Log log_{logFile_.string(), clock_};
  EventReporter events_{*platform_->eventLog, "VLService"};
  CHashManager hasher_;
  ObjectItems unused_;
  VerificationContext context_{log_, events_, *platform_->registry, *platform_->privileges, hasher_, kKey, unused_};
  PrivateSnapshotDir snapshots_;
  ScriptedWatcher watcher_;

  void SetUp() override { context_.snapshots = &snapshots_; }
};

// A change waiting for its turn when the lists are handed over again, another one first
// now, is still checked, in the frame of its own list.
TEST_F(RealtimeTest, AChangeWaitingWhenTheListsAreHandedOverAgainIsStillChecked) {
  std::filesystem::create_directories(dir_.path() / "data");
  WriteBytes(Data("a"), "a");
  WriteBytes(Data("b"), "b");
  const std::string first = SealedList("first.xml", {"a"}), second = SealedList("second.xml", {"b"});
  RealtimeWatch watch(context_, clock_, watcher_, nullptr, {.quiet = std::chrono::milliseconds(50)});
  watch.Follow({{first, "the list first"}});
  EXPECT_TRUE(watcher_.watched.contains(Data("")));
  EXPECT_TRUE(watcher_.watched.contains((dir_.path() / "").string())) << "the lists' directory";

  WriteBytes(Data("a"), "changed");
  watcher_.Queue({{Data("a"), platform::ChangeKind::Written}});
  ASSERT_TRUE(watch.RunFor(std::chrono::milliseconds(0)));
  ASSERT_TRUE(watch.NextDue()) << "the change waits for quiet";
  watch.Follow({{second, "the list second"}, {first, "the list first"}});
  watch.Follow({{second, "the list second"}, {first, "the list first"}});  // the same again: nothing
  RunUntilQuiet(watch);

  const std::string log = Log();
  const std::string firstFrame = "Start of the real-time check of the list first: 1 changed\r\n";
  EXPECT_EQ(CountOf(log, "Start of the real-time check of the list second: every object\r\n"), 1u) << log;
  ASSERT_NE(log.find(firstFrame), std::string::npos) << log;
  EXPECT_NE(log.find("Object checksum is not correct: " + Data("a"), log.find(firstFrame)), std::string::npos) << log;
}

// A list whose seal breaks is reported once, and checked whole once it verifies again; a
// file written and put back is said to be restored, one only touched in its attributes not.
TEST_F(RealtimeTest, AListReadAgainAndAChangePutBack) {
  std::filesystem::create_directories(dir_.path() / "data");
  WriteBytes(Data("a"), "a");
  WriteBytes(Data("b"), "b");
  const std::string list = SealedList("list.xml", {"a", "b"});
  const std::string sealed = ReadBytes(list);
  RealtimeWatch watch(context_, clock_, watcher_, nullptr, {.quiet = std::chrono::milliseconds(0)});
  watch.Follow({{list, "the list"}});

  watcher_.Queue({{Data("a"), platform::ChangeKind::Written}, {Data("b"), platform::ChangeKind::Attributes}});
  RunUntilQuiet(watch);
  WriteBytes(list, sealed + "<!-- -->");
  watcher_.Queue({{list, platform::ChangeKind::Written}});
  RunUntilQuiet(watch);
  WriteBytes(list, sealed);
  watcher_.Queue({{list, platform::ChangeKind::Written}});
  RunUntilQuiet(watch);

  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "Object changed and restored: " + Data("a") + "\r\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "Object changed and restored: " + Data("b")), 0u) << log;
  EXPECT_EQ(CountOf(log, "Incorrect file format: " + list + " or file is corrupted\r\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "Start of the real-time check of the list: every object, its list changed\r\n"), 1u)
      << log;
}

// More directories than the system lets be watched: one warning names the setting to
// raise, and the watches it then refuses say nothing more.
TEST_F(RealtimeTest, AShortfallOfTheWatchLimitIsSaidOnce) {
  std::filesystem::create_directories(dir_.path() / "data");
  WriteBytes(Data("a"), "a");
  const std::string list = SealedList("list.xml", {"a"});
  watcher_.limit = platform::WatchLimit{2, "fs.test.max_watches"};
  RealtimeWatch watch(context_, clock_, watcher_, nullptr);
  watch.Follow({{list, "the list"}});
  watch.WatchFiles({Data("a")}, [] {});  // the same directories: said already

  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "directories watched, more than the system allows (fs.test.max_watches is 2): raise it, "
                         "for example with sysctl -w fs.test.max_watches="),
            1u)
      << log;
  EXPECT_EQ(CountOf(log, "Unable to watch"), 0u) << log;
  EXPECT_EQ(watcher_.watched.size(), 2u);
}

// A listed key is watched and checked as it changes, saved apart from the working
// directory's snapshot file; a change of its hive alone that leaves it as listed says
// nothing, one of the key itself put back says so.
TEST_F(RealtimeTest, AListedKeyIsCheckedAsItChanges) {
  const testing::WorkingDirectory working(work_);
  auto key = platform_->registry->Open(platform::RootKey::LocalMachine, "SOFTWARE\\Watched",
                                       platform::RegAccess::AllAccess, true);
  ASSERT_TRUE(key) << key.error().message;
  ASSERT_TRUE((*key)->WriteString("setting", "listed"));
  EntryMaker maker(*platform_->registry, *platform_->privileges);
  vtvitem listed;
  listed.name = "SOFTWARE\\Watched";
  listed.path = "HKEY_LOCAL_MACHINE";
  listed.obj = true;
  auto entry = maker.Make(listed, 2);
  ASSERT_TRUE(entry) << entry.error().message;
  const std::string list = SealedList("keys.xml", {}, {*entry});
  RealtimeWatch watch(context_, clock_, watcher_, nullptr, {.quiet = std::chrono::milliseconds(0)});
  watch.Follow({{list, "the list"}});
  const std::string name = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Watched";
  EXPECT_TRUE(watcher_.keys.contains(name));

  ASSERT_TRUE((*key)->WriteString("setting", "changed"));
  watcher_.Queue({{name, platform::ChangeKind::KeyChanged}});
  RunUntilQuiet(watch);
  ASSERT_TRUE((*key)->WriteString("setting", "listed"));
  watcher_.Queue({{name, platform::ChangeKind::KeyMayHaveChanged}});
  RunUntilQuiet(watch);
  watcher_.Queue({{name, platform::ChangeKind::KeyChanged}});
  RunUntilQuiet(watch);

  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "Start of the real-time check of the list: every object\r\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "Start of the real-time check of the list: 1 changed\r\n"), 3u) << log;
  EXPECT_EQ(CountOf(log, "Object checksum is not correct: " + name + "\r\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "Object changed and restored: " + name + "\r\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "Unable to"), 0u) << log;
  EXPECT_TRUE(std::filesystem::is_empty(work_)) << "the snapshot was saved in the working directory";
}

}  // namespace
}  // namespace velmora
