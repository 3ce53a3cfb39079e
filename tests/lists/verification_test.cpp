// SPDX-License-Identifier: Apache-2.0
// CheckObjectList and the registry snapshot against real files in a temporary directory
// and the POSIX backend on a temporary system root: results, log lines in order, event
// reports, the snapshot file, and stopping a run from another thread.
#include "lists/verification.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "support/fixed_clock.h"
#include "shared/seal.h"
#include "support/held_opens.h"
#include "support/wait.h"

namespace velmora {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

constexpr std::string_view kKey = "verification test key";
constexpr std::string_view kStamp = "[07.01.2010 - 09:05:03]: ";
constexpr std::string_view kMismatch = "Object checksum is not correct: ";
constexpr int kCrc32 = 2;
constexpr int kMd5 = 5;

struct Event {
  std::string source, type, category, id, message;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << e.source << '|' << e.type << '|' << e.category << '|' << e.id << '|' << e.message;
}

std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos;
       start = at + separator.size())
    parts.emplace_back(text.substr(start, at - start));
  parts.emplace_back(text.substr(start));
  return parts;
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::string Entry(std::string_view path, std::string_view name, std::string_view hash,
                  int alg = kCrc32, bool obj = false, std::string_view check = "1") {
  return "<o check=\"" + std::string(check) + "\" name=\"" + std::string(name) + "\" path=\"" +
         std::string(path) + "\" size=\"0\" hash=\"" + std::string(hash) + "\" alg=\"" +
         std::to_string(alg) + "\" obj=\"" + (obj ? "1" : "0") + "\"/>";
}

std::string List(std::string_view entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<objects>" + std::string(entries) +
         "</objects>\n";
}

// An account whose token does not hold the backup privilege.
class NoPrivileges : public platform::Privileges {
 public:
  platform::Status Enable(std::string_view) override {
    return platform::Fail(1300, "not all privileges referenced are assigned to the caller");
  }
};

// How the test damages the seal written for the list.
enum class Seal { Good, Missing, LineEnd, LowerCase, ZerosForBlanks, ListMissing, ListChanged };

struct ListCase {
  const char* what;
  Seal seal;
  std::string entries;  // {a}, {b}: the CRC-32 texts of a.txt and b.txt
  std::int16_t result;
  std::vector<std::string> lines;  // {list}: the list's path; {dir}: the files' directory
};

std::string WithSealDamage(const std::string& seal, Seal kind) {
  std::string damaged = seal;
  switch (kind) {
    case Seal::LineEnd: return seal + "\r\n";
    case Seal::LowerCase:
      for (char& c : damaged) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return damaged;
    case Seal::ZerosForBlanks: return Replace(damaged, " ", "0");
    default: return seal;
  }
}

class VerificationTest : public ::testing::Test {
 protected:
  VerificationTest() { std::filesystem::create_directories(files_); }

  std::string Files() const { return (files_ / "").string(); }
  std::filesystem::path Snapshot() const { return work_ / kSnapshotFileName; }

  std::string Hash(const std::string& file, int slot) {
    CHashManager hasher;
    hasher.SetAllAlgorithms(false);
    hasher.SetAlgorithm(slot, true);
    std::string text;
    EXPECT_EQ(hasher.HashFile(file, text), 0) << file;
    return text;
  }

  std::string WriteFile(const std::string& name, std::string_view bytes) {
    WriteBytes(files_ / name, bytes);
    return Files() + name;
  }

  // Writes the list and its seal made by the real sealing code.
  std::string SealedList(const std::string& name, const std::string& xml) {
    const std::string path = (dir_.path() / name).string();
    WriteBytes(path, xml);
    CHashManager sealer;
    EXPECT_EQ(WriteSeal(sealer, path, kKey), WriteSealResult::Sealed);
    return path;
  }

  platform::Result<std::int16_t> Check(const std::string& listPath,
                                       platform::Privileges* privileges = nullptr, unsigned workers = 1,
                                       bool background = false, const std::atomic<bool>* stop = nullptr) {
    VerificationContext context{log_,   events_,
                                *platform_->registry,
                                privileges ? *privileges : *platform_->privileges,
                                hasher_, kKey, items_};
    context.workers = workers;
    context.background = background;
    context.stopRequested = stop;
    auto result = CheckObjectList(context, listPath);
    EXPECT_TRUE(items_.empty());
    if (!result) return std::unexpected(result.error());
    return static_cast<std::int16_t>(*result);
  }

  // Later LogLines() and Events() return only what was written after this call.
  void Mark() {
    logMark_ = ReadBytes(logFile_).size();
    eventMark_ = ReadBytes(EventLogFile()).size();
  }

  std::filesystem::path EventLogFile() const { return root_ / "eventlog" / "Application.log"; }

  // A sealed list whose seal or list file is then damaged as `kind` says. For damage that
  // changes only some characters, the list gets a comment until its seal holds one.
  std::string DamagedList(const std::string& name, const std::string& xml, Seal kind) {
    for (int variant = 0;; ++variant) {
      const std::string text = variant == 0 ? xml : xml + "<!--" + std::to_string(variant) + "-->";
      const std::string path = SealedList(name, text);
      const std::string seal = ReadBytes(SealFileName(path));
      switch (kind) {
        case Seal::Good: return path;
        case Seal::Missing: std::filesystem::remove(SealFileName(path)); return path;
        case Seal::ListMissing: std::filesystem::remove(path); return path;
        case Seal::ListChanged: WriteBytes(path, Replace(text, "check=\"1\"", "check=\"2\"")); return path;
        default: break;
      }
      const std::string damaged = WithSealDamage(seal, kind);
      if (damaged != seal) {
        WriteBytes(SealFileName(path), damaged);
        return path;
      }
    }
  }

  // The log's messages; every line must carry the stamp and end in CR LF.
  std::vector<std::string> LogLines() {
    const std::string bytes = ReadBytes(logFile_).substr(logMark_);
    std::vector<std::string> lines;
    if (bytes.empty()) return lines;
    EXPECT_TRUE(bytes.ends_with("\r\n")) << bytes;
    for (const std::string& line : Split(bytes.substr(0, bytes.size() - 2), "\r\n")) {
      EXPECT_TRUE(line.starts_with(kStamp)) << line;
      lines.push_back(line.substr(std::min(line.size(), kStamp.size())));
    }
    return lines;
  }

  std::vector<Event> Events() {
    const std::string bytes = ReadBytes(EventLogFile()).substr(eventMark_);
    std::vector<Event> events;
    for (const std::string& line : Split(bytes, "\n")) {
      if (line.empty()) continue;
      const auto fields = Split(line, "\t");
      EXPECT_EQ(fields.size(), 6u) << line;
      if (fields.size() == 6) events.push_back({fields[1], fields[2], fields[3], fields[4], fields[5]});
    }
    return events;
  }

  // The mismatch lines of the log are exactly the event reports, in the same order, each
  // a warning (type 2).
  void ExpectEventsMirrorMismatchLines() {
    std::vector<Event> expected;
    for (const std::string& line : LogLines())
      if (line.starts_with(kMismatch)) expected.push_back({"VLService", "2", "0", "1", line});
    EXPECT_EQ(Events(), expected);
  }

  void WriteKeyValue(platform::RootKey root, std::string_view key, std::string_view value) {
    auto opened = platform_->registry->Open(root, key, platform::RegAccess::AllAccess, true);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    ASSERT_TRUE((*opened)->WriteString("setting", value).has_value());
  }

  // Runs a list of one existing key for an account without the backup privilege; tells
  // on stderr what it found.
  bool KeyFailsWithoutPrivilege() {
    WriteKeyValue(platform::RootKey::CurrentUser, "SOFTWARE\\Test", "user");
    NoPrivileges none;
    const std::string list =
        SealedList("keys.xml", List(Entry("HKEY_CURRENT_USER", "SOFTWARE\\Test", "0", kMd5, true)));
    const auto result = Check(list, &none);
    const std::vector<std::string> expected = {
        "Unable to export regkey: HKEY_CURRENT_USER\\SOFTWARE\\Test",
        "Unable to check regkey checksum: HKEY_CURRENT_USER\\SOFTWARE\\Test",
        "Object checksum is not correct: HKEY_CURRENT_USER\\SOFTWARE\\Test"};
    const bool ok = result == std::int16_t{0} && LogLines() == expected;
    std::fputs(ok ? "three lines" : ReadBytes(logFile_).c_str(), stderr);
    return ok;
  }

  testing::TempDir dir_;
  std::filesystem::path root_ = dir_.path() / "system";
  std::filesystem::path work_ = dir_.path() / "work";
  std::filesystem::path files_ = dir_.path() / "files";
  std::filesystem::path logFile_ = dir_.path() / "vl_service.log";
  // The backend reads its system root from the environment; set before it is created.
  bool rootSet_ = setenv("VELMORA_SYSTEM_ROOT", root_.c_str(), 1) == 0;
  testing::WorkingDirectory cwd_{work_};
  std::unique_ptr<platform::Platform> platform_ = platform::CreatePlatform();
  testing::FixedClock clock_;
  Log log_{logFile_.string(), clock_};
  EventReporter events_{*platform_->eventLog, "VLService"};
  CHashManager hasher_;
  ObjectItems items_;
  std::size_t logMark_ = 0;
  std::size_t eventMark_ = 0;
};

TEST_F(VerificationTest, ListsGiveTheirResultAndLogLines) {
  const std::string a = WriteFile("a.txt", "alpha");
  const std::string b = WriteFile("b.txt", "bravo");
  const std::string dir = Files();
  const std::string wrong = "0x00000000";
  const ListCase cases[] = {
      {"seal file missing", Seal::Missing, Entry(dir, "a.txt", wrong), 1,
       {"Unable to read HMAC file: {list}.hmac"}},
      {"seal followed by a line end", Seal::LineEnd, Entry(dir, "a.txt", wrong), 1,
       {"Unable to read HMAC file: {list}.hmac"}},
      {"seal in lower case", Seal::LowerCase, Entry(dir, "a.txt", wrong), 2,
       {"Incorrect file format: {list} or file is corrupted"}},
      {"seal with zeros for blanks", Seal::ZerosForBlanks, Entry(dir, "a.txt", wrong), 2,
       {"Incorrect file format: {list} or file is corrupted"}},
      {"list file missing beside its seal", Seal::ListMissing, "", 2,
       {"Incorrect file format: {list} or file is corrupted"}},
      {"list changed after sealing", Seal::ListChanged, Entry(dir, "a.txt", wrong), 2,
       {"Incorrect file format: {list} or file is corrupted"}},
      {"empty list", Seal::Good, "", 0, {}},
      {"ignored entries", Seal::Good,
       "<o check=\"0\"/>" + Entry(dir, "missing.txt", wrong, kCrc32, false, "00") +
           Entry(dir, "missing.txt", ""),
       0, {}},
      {"missing file, wrong checksum, match with a wrong size", Seal::Good,
       Entry(dir, "missing.txt", wrong) + Entry(dir, "a.txt", "{b}") +
           Replace(Entry(dir, "b.txt", "{b}"), "size=\"0\"", "size=\"999\""),
       0,
       {"Unable to read {dir}missing.txt", "Object checksum is not correct: {dir}missing.txt",
        "Object checksum is not correct: {dir}a.txt"}},
      {"slot outside 0..15 gives the text 0", Seal::Good,
       Entry(dir, "a.txt", "0", 16) + Entry(dir, "a.txt", "0", -1) + Entry(dir, "a.txt", "0", 15) +
           Entry(dir, "a.txt", "{a}", 16),
       0, {"Object checksum is not correct: {dir}a.txt"}},
      {"duplicate entries are each checked", Seal::Good,
       Entry(dir, "a.txt", wrong) + Entry(dir, "a.txt", wrong) + Entry(dir, "a.txt", "{a}"), 0,
       {"Object checksum is not correct: {dir}a.txt", "Object checksum is not correct: {dir}a.txt"}},
      {"checksum text differs only in a blank", Seal::Good, Entry(dir, "a.txt", " {a}"), 0,
       {"Object checksum is not correct: {dir}a.txt"}},
  };
  const std::string crcA = Hash(a, kCrc32);
  const std::string crcB = Hash(b, kCrc32);
  int number = 0;
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    Mark();
    const std::string xml = List(Replace(Replace(c.entries, "{a}", crcA), "{b}", crcB));
    const std::string list = DamagedList("list" + std::to_string(++number) + ".xml", xml, c.seal);
    const auto result = Check(list);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(*result, c.result);
    std::vector<std::string> expected;
    for (const std::string& line : c.lines)
      expected.push_back(Replace(Replace(line, "{list}", list), "{dir}", dir));
    EXPECT_EQ(LogLines(), expected);
    ExpectEventsMirrorMismatchLines();
  }
}

TEST_F(VerificationTest, RegistryKeySnapshotIgnoresItsHeaderAndFollowsTheKey) {
  WriteKeyValue(platform::RootKey::LocalMachine, "SOFTWARE\\Test", "one");
  const std::string unknown =
      SealedList("first.xml", List(Entry("HKEY_LOCAL_MACHINE", "SOFTWARE\\Test", "0", kMd5, true)));
  ASSERT_EQ(Check(unknown), std::int16_t{0});
  EXPECT_EQ(LogLines(), std::vector<std::string>{
                            "Object checksum is not correct: HKEY_LOCAL_MACHINE\\SOFTWARE\\Test"});

  // The snapshot stays behind with its header blanked.
  const std::string snapshot = ReadBytes(Snapshot());
  ASSERT_GT(snapshot.size(), 512u);
  EXPECT_EQ(snapshot.substr(0, 512), std::string(512, '\0'));
  EXPECT_NE(snapshot.find_first_not_of('\0', 512), std::string::npos);

  // A new save has a new header, yet the same checksum while the key is unchanged.
  const std::string known = SealedList(
      "second.xml",
      List(Entry("HKEY_LOCAL_MACHINE", "SOFTWARE\\Test", Hash(Snapshot().string(), kMd5), kMd5, true)));
  Mark();
  ASSERT_EQ(Check(known), std::int16_t{0});
  EXPECT_EQ(LogLines(), std::vector<std::string>{});

  WriteKeyValue(platform::RootKey::LocalMachine, "SOFTWARE\\Test\\Sub", "two");
  Mark();
  ASSERT_EQ(Check(known), std::int16_t{0});
  EXPECT_EQ(LogLines(), std::vector<std::string>{
                            "Object checksum is not correct: HKEY_LOCAL_MACHINE\\SOFTWARE\\Test"});
  ExpectEventsMirrorMismatchLines();
}

TEST_F(VerificationTest, UnsavableKeysGiveExportCheckAndMismatchLinesAndTheRunGoesOn) {
  const std::string a = WriteFile("a.txt", "alpha");
  WriteKeyValue(platform::RootKey::LocalMachine, "SOFTWARE\\Test", "one");
  // A leftover snapshot that cannot be removed makes the save of an existing key fail.
  std::filesystem::create_directories(Snapshot() / "leftover");
  const std::string list = SealedList(
      "keys.xml", List(Entry("HKEY_LOCAL_MACHINE", "SOFTWARE\\Test", "0 D4", kMd5, true) +
                       Entry("HKEY_CURRENT_USER", "SOFTWARE\\Missing", "0", kMd5, true) +
                       Entry(Files(), "a.txt", "0x00000000")));
  ASSERT_EQ(Check(list), std::int16_t{0});
  const std::vector<std::string> expected = {
      "Unable to export regkey: HKEY_LOCAL_MACHINE\\SOFTWARE\\Test",
      "Unable to check regkey checksum: HKEY_LOCAL_MACHINE\\SOFTWARE\\Test",
      "Object checksum is not correct: HKEY_LOCAL_MACHINE\\SOFTWARE\\Test",
      "Unable to export regkey: HKEY_CURRENT_USER\\SOFTWARE\\Missing",
      "Unable to check regkey checksum: HKEY_CURRENT_USER\\SOFTWARE\\Missing",
      "Object checksum is not correct: HKEY_CURRENT_USER\\SOFTWARE\\Missing",
      "Object checksum is not correct: " + a,
  };
  EXPECT_EQ(LogLines(), expected);
  ExpectEventsMirrorMismatchLines();
}

// Makes a file impossible for this process to remove: a read-only directory for an
// ordinary user, the immutable attribute for root, who ignores permissions.
class Undeletable {
 public:
  explicit Undeletable(const std::filesystem::path& file) : file_(file) {
    if (::geteuid() != 0) {
      done_ = ::chmod(file.parent_path().c_str(), 0555) == 0;
    } else {
      done_ = SetImmutable(true);
    }
  }
  ~Undeletable() {
    if (!done_) return;
    if (::geteuid() != 0) ::chmod(file_.parent_path().c_str(), 0755);
    else SetImmutable(false);
  }
  bool done() const { return done_; }

 private:
  bool SetImmutable(bool on) {
    const int fd = ::open(file_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
  std::filesystem::path file_;
  bool done_ = false;
};

TEST_F(VerificationTest, SnapshotFileLeftFromBeforeNeverStandsForAnUnsavedKey) {
  // A planted snapshot whose checksum is the stored one, and that cannot be removed.
  WriteBytes(Snapshot(), std::string(512, '\0') + "planted hive");
  const std::string planted = Hash(Snapshot().string(), kMd5);
  const Undeletable pinned(Snapshot());
  if (!pinned.done()) GTEST_SKIP() << "cannot protect " << Snapshot() << " against removal here";
  const std::string list = SealedList(
      "planted.xml", List(Entry("HKEY_LOCAL_MACHINE", "SOFTWARE\\Absent", planted, kMd5, true)));
  ASSERT_EQ(Check(list), std::int16_t{0});
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "Unable to export regkey: HKEY_LOCAL_MACHINE\\SOFTWARE\\Absent",
                            "Unable to check regkey checksum: HKEY_LOCAL_MACHINE\\SOFTWARE\\Absent",
                            "Object checksum is not correct: HKEY_LOCAL_MACHINE\\SOFTWARE\\Absent"}));
  ExpectEventsMirrorMismatchLines();
}

TEST_F(VerificationTest, HiveNamesMatchExactlyAndOneLeadingBackslashIsDropped) {
  WriteKeyValue(platform::RootKey::CurrentUser, "SOFTWARE\\Test", "user");
  EnableBackupPrivilege(*platform_->privileges);
  VerificationContext context{log_, events_, *platform_->registry, *platform_->privileges,
                              hasher_, kKey, items_};
  hasher_.SetAllAlgorithms(false);
  hasher_.SetAlgorithm(kMd5, true);
  const auto snapshot = [&](std::string path, std::string name) {
    std::string text;
    const bool saved = SnapshotRegistryKey(context, vtvitem{name, path, 0, "h", kMd5, true}, text);
    return saved ? text : std::string("not saved");
  };
  const std::string reference = snapshot("HKEY_CURRENT_USER", "SOFTWARE\\Test");
  ASSERT_NE(reference, "not saved");
  // Anything but an exact hive name selects the current user's hive.
  EXPECT_EQ(snapshot("HKEY_CURRENT_USER", "\\SOFTWARE\\Test"), reference);
  EXPECT_EQ(snapshot("hkey_local_machine", "SOFTWARE\\Test"), reference);
  EXPECT_EQ(snapshot("HKEY_LOCAL_MACHINE\\", "SOFTWARE\\Test"), reference);
  EXPECT_EQ(snapshot("", "SOFTWARE\\Test"), reference);
  EXPECT_EQ(LogLines(), std::vector<std::string>{});
  EXPECT_EQ(snapshot("HKEY_LOCAL_MACHINE", "SOFTWARE\\Test"), "not saved");
  EXPECT_EQ(snapshot("HKEY_CURRENT_USER", "\\\\SOFTWARE\\Test"), "not saved");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "Unable to export regkey: HKEY_LOCAL_MACHINE\\SOFTWARE\\Test",
                            "Unable to check regkey checksum: HKEY_LOCAL_MACHINE\\SOFTWARE\\Test",
                            "Unable to export regkey: HKEY_CURRENT_USER\\\\\\SOFTWARE\\Test",
                            "Unable to check regkey checksum: HKEY_CURRENT_USER\\\\\\SOFTWARE\\Test"}));
}

// The emulated privilege stays enabled once any code in the process enabled it, so this
// case runs in a freshly started copy of the test program.
TEST_F(VerificationTest, WithoutBackupPrivilegeEveryKeyFailsToExport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool failed = KeyFailsWithoutPrivilege();
        // std::exit skips this fixture's destructor, so the copy removes its own directory.
        std::error_code ignored;
        std::filesystem::remove_all(dir_.path(), ignored);
        std::exit(failed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "three lines");
}

// A file far larger than could be hashed before a test raises its stop: 64 GiB of holes,
// which take no room on disk and read as zeros.
void MakeLargeFile(const std::filesystem::path& file) {
  WriteBytes(file, "");
  std::filesystem::resize_file(file, std::uintmax_t{64} << 30);
}

TEST_F(VerificationTest, StopRaisedDuringHashingEndsTheRunWithoutReportingTheObject) {
  const auto large = files_ / "large.bin";
  MakeLargeFile(large);
  const std::string list = SealedList(
      "stop.xml", List(Entry(Files(), "large.bin", "0x12345678") +
                       Entry("HKEY_CURRENT_USER", "SOFTWARE\\Missing", "0", kMd5, true) +
                       Entry(Files(), "missing.txt", "0x00000000")));
  // A stop left over from an earlier run does not cancel the next one.
  hasher_.AbortFlag = true;
  const std::string missing = SealedList("missing.xml", List(Entry(Files(), "missing.txt", "0")));
  ASSERT_EQ(Check(missing), std::int16_t{0});
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "Unable to read " + Files() + "missing.txt",
                            "Object checksum is not correct: " + Files() + "missing.txt"}));
  Mark();

  std::atomic<bool> done{false};
  std::thread stopper([&] {
    // Once the hasher has the object open it is reading it, for far longer than this wait.
    if (testing::WaitUntil([&] { return done || testing::OpenInThisProcess(large); }, std::chrono::seconds(10)) &&
        !done)
      hasher_.AbortFlag = true;
  });
  const auto result = Check(list);
  done = true;
  stopper.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 0);
  EXPECT_TRUE(hasher_.AbortFlag);
  EXPECT_EQ(LogLines(), std::vector<std::string>{});
  EXPECT_EQ(Events(), std::vector<Event>{});
}

// The nice value of every thread of this process.
std::vector<int> ThreadNiceValues() {
  std::vector<int> values;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::istringstream stat(ReadBytes(task.path() / "stat"));
    std::string field;
    // The name (field 2) may hold blanks; the fields after it are counted from its ")".
    std::getline(stat, field, ')');
    for (int i = 3; i <= 19 && stat >> field; ++i) {
    }
    values.push_back(std::stoi(field));
  }
  return values;
}

// A stop while every worker is in the middle of an object: none of those objects is
// reported, none after them is checked, and the run returns once every worker stopped.
// The run is one of the service's, so it and each of its workers run at background
// priority.
TEST_F(VerificationTest, StopDuringAParallelRunReportsNoObjectAWorkerHadNotFinished) {
  constexpr int kWorkers = 4;
  WriteFile("first.txt", "alpha");
  WriteFile("after.txt", "alpha");
  std::string entries = Entry(Files(), "first.txt", "0x00000000");
  std::vector<std::filesystem::path> large;
  for (int i = 0; i < kWorkers; ++i) {
    large.push_back(files_ / ("large" + std::to_string(i)));
    MakeLargeFile(large.back());
    entries += Entry(Files(), large.back().filename().string(), "0x12345678");
  }
  entries += Entry(Files(), "after.txt", "0x00000000");
  const std::string list = SealedList("parallel-stop.xml", List(entries));
  const std::string firstMismatch = "Object checksum is not correct: " + Files() + "first.txt";
  const auto everyLargeFile = [&](bool open) {
    return std::ranges::all_of(large, [&](const auto& file) { return testing::OpenInThisProcess(file) == open; });
  };

  std::atomic<bool> done{false};
  const int ownNice = ::getpriority(PRIO_PROCESS, 0);
  std::vector<int> niceDuringRun;
  std::thread stopper([&] {
    // Every worker is then inside an object, and the object before them was reported.
    testing::WaitUntil([&] { return done || everyLargeFile(true); }, std::chrono::seconds(10));
    testing::WaitUntil([&] { return done || ReadBytes(logFile_).find(firstMismatch) != std::string::npos; },
                       std::chrono::seconds(10));
    niceDuringRun = ThreadNiceValues();
    hasher_.AbortFlag = true;
  });
  const auto result = Check(list, nullptr, kWorkers, true);
  done = true;
  stopper.join();
  // The calling thread and the four workers, not the stopper.
  EXPECT_EQ(std::ranges::count(niceDuringRun, std::min(ownNice + 10, 19)), kWorkers + 1)
      << ::testing::PrintToString(niceDuringRun);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{firstMismatch});
  EXPECT_EQ(Events(), (std::vector<Event>{{"VLService", "2", "0", "1", firstMismatch}}));
  // Every worker has let go of its object by the time the run returned.
  EXPECT_TRUE(everyLargeFile(false));
}

// A stop that came before the run ends it before the seal is even computed: a list whose
// seal does not match says nothing then.
TEST_F(VerificationTest, AStopBeforeTheSealCheckEndsTheRunSilently) {
  const std::string wrong =
      DamagedList("wrong.xml", List(Entry(Files(), "missing.txt", "0")), Seal::ListChanged);
  const std::atomic<bool> stop{true};
  const auto result = Check(wrong, nullptr, 1, false, &stop);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 0);
  EXPECT_TRUE(hasher_.AbortFlag);
  EXPECT_EQ(LogLines(), std::vector<std::string>{});
  EXPECT_EQ(Events(), std::vector<Event>{});

  hasher_.AbortFlag = false;
  const std::atomic<bool> noStop{false};
  EXPECT_EQ(Check(wrong, nullptr, 1, false, &noStop).value(), 2);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Incorrect file format: " + wrong + " or file is corrupted"});
}

// The list is opened once: the bytes parsed are those the seal was computed over, and no
// second read could bring in a list swapped after the check.
TEST_F(VerificationTest, ParsesTheVerifiedBytesNotASecondReadOfTheList) {
  const std::string list = SealedList("once.xml", List(Entry(Files(), "first.txt", "0x00000000")));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0) << std::strerror(errno);
  ASSERT_GE(::inotify_add_watch(watch, list.c_str(), IN_OPEN), 0) << std::strerror(errno);
  const auto result = Check(list);
  int opens = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
    for (ssize_t at = 0; at < got; at += static_cast<ssize_t>(sizeof(inotify_event)) +
                                          reinterpret_cast<const inotify_event*>(events + at)->len)
      opens += (reinterpret_cast<const inotify_event*>(events + at)->mask & IN_OPEN) != 0;
  ::close(watch);
  ASSERT_EQ(result, std::int16_t{0});
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Unable to read " + Files() + "first.txt",
                                                 "Object checksum is not correct: " + Files() +
                                                     "first.txt"}));
}

TEST_F(VerificationTest, ListThatCannotBeReadIsAnErrorNamingItAndLogsNothing) {
  const std::string list = SealedList(
      "bad.xml", List(Entry(Files(), "a.txt", "0x00000000") +
                      "<o check=\"1\" name=\"n\" path=\"p\" size=\"big\" hash=\"h\" alg=\"2\" obj=\"0\"/>"));
  const auto result = Check(list);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find(list), std::string::npos) << result.error().message;
  EXPECT_NE(result.error().message.find("entry 2"), std::string::npos) << result.error().message;
  EXPECT_EQ(LogLines(), std::vector<std::string>{});
}

// The registry snapshot against someone who can write in the working directory: a link
// or a forged file put in the snapshot's place just before or just after the save. What is
// blanked and hashed is what the save wrote, through the file it created; nothing is
// written or hashed through a link, and a link is reported.
constexpr std::string_view kLinkLine = "Snapshot file is a symbolic link, not followed: ~registry.tmp";

// What another user does to the snapshot's name around the save.
using Move = std::function<void(const std::string& snapshotFile)>;

// The real registry, with a move made right before and right after every key save.
class InterferingRegistry final : public platform::Registry {
 public:
  InterferingRegistry(platform::Registry& real, Move beforeSave, Move afterSave)
      : real_(real), beforeSave_(std::move(beforeSave)), afterSave_(std::move(afterSave)) {}

  platform::Result<std::unique_ptr<platform::RegistryKey>> Open(platform::RootKey root, std::string_view subKey,
                                                               platform::RegAccess access, bool create) override {
    auto key = real_.Open(root, subKey, access, create);
    if (!key) return key;
    return std::make_unique<Key>(std::move(*key), *this);
  }
  platform::Status DeleteKey(platform::RootKey root, std::string_view subKey) override {
    return real_.DeleteKey(root, subKey);
  }

 private:
  class Key final : public platform::RegistryKey {
   public:
    Key(std::unique_ptr<platform::RegistryKey> real, const InterferingRegistry& owner)
        : real_(std::move(real)), owner_(owner) {}
    platform::Result<std::optional<std::string>> ReadString(std::string_view name) const override {
      return real_->ReadString(name);
    }
    platform::Result<std::optional<std::uint32_t>> ReadDword(std::string_view name) const override {
      return real_->ReadDword(name);
    }
    platform::Result<std::vector<platform::RegValue>> Values() const override { return real_->Values(); }
    platform::Result<std::vector<std::string>> SubKeys() const override { return real_->SubKeys(); }
    platform::Status WriteString(std::string_view name, std::string_view data, platform::RegType type) override {
      return real_->WriteString(name, data, type);
    }
    platform::Status WriteDword(std::string_view name, std::uint32_t value) override {
      return real_->WriteDword(name, value);
    }
    platform::Status DeleteValue(std::string_view name) override { return real_->DeleteValue(name); }
    platform::Result<FilePtr> SaveToNewFile(const std::string& file) const override {
      if (owner_.beforeSave_) owner_.beforeSave_(file);
      auto saved = real_->SaveToNewFile(file);
      if (owner_.afterSave_) owner_.afterSave_(file);
      return saved;
    }

   private:
    std::unique_ptr<platform::RegistryKey> real_;
    const InterferingRegistry& owner_;
  };

  platform::Registry& real_;
  Move beforeSave_, afterSave_;
};

// Puts `what` in the place of `file` in one rename, as an attacker would.
void RenameOver(const std::string& file, const std::function<void(const std::string&)>& what) {
  const std::string staged = file + ".staged";
  what(staged);
  std::filesystem::rename(staged, file);
}

class SnapshotRaceTest : public VerificationTest {
 protected:
  SnapshotRaceTest() {
    WriteKeyValue(platform::RootKey::LocalMachine, "SOFTWARE\\Test", "one");
    EnableBackupPrivilege(*platform_->privileges);
    WriteBytes(victim_, std::string(1024, 'v'));
    ::chmod(victim_.c_str(), 0600);
  }

  // The key's checksum through `registry` (the real one unless given), or "none".
  std::string Checksum(platform::Registry* registry = nullptr) {
    VerificationContext context{log_, events_, registry ? *registry : *platform_->registry,
                                *platform_->privileges, hasher_, kKey, items_};
    hasher_.SetAllAlgorithms(false);
    hasher_.SetAlgorithm(kMd5, true);
    std::string text = "none";
    SnapshotRegistryKey(context, vtvitem{"SOFTWARE\\Test", "HKEY_LOCAL_MACHINE", 0, "", kMd5, true}, text);
    return text;
  }

  std::string LogText() const { return ReadBytes(logFile_); }

  std::string victim_ = (dir_.path() / "victim").string();
};

TEST_F(SnapshotRaceTest, LinkSwappedInAfterTheSaveIsNeitherWrittenNorHashed) {
  const std::string clean = Checksum();
  ASSERT_NE(clean, "none");
  InterferingRegistry linking(*platform_->registry, nullptr, [&](const std::string& file) {
    RenameOver(file, [&](const std::string& staged) { std::filesystem::create_symlink(victim_, staged); });
  });
  EXPECT_EQ(Checksum(&linking), clean);
  EXPECT_EQ(ReadBytes(victim_), std::string(1024, 'v')) << "the header was blanked through the link";
}

TEST_F(SnapshotRaceTest, ForgedFileSwappedInAfterTheSaveDoesNotStandForAChangedKey) {
  const std::string before = Checksum();
  const std::string forged = ReadBytes(Snapshot().string());  // blanked, as the key was
  WriteKeyValue(platform::RootKey::LocalMachine, "SOFTWARE\\Test", "two");
  InterferingRegistry forging(*platform_->registry, nullptr, [&](const std::string& file) {
    RenameOver(file, [&](const std::string& staged) { WriteBytes(staged, forged); });
  });
  const std::string during = Checksum(&forging);
  EXPECT_NE(during, before) << "the forged snapshot stood for the changed key";
  EXPECT_EQ(during, Checksum()) << "the checksum is not the changed key's";
}

TEST_F(SnapshotRaceTest, LinkInThePlaceOfTheSnapshotIsReportedRemovedAndNotFollowed) {
  const std::string clean = Checksum();
  std::filesystem::remove(Snapshot());
  std::filesystem::create_symlink(victim_, Snapshot());
  EXPECT_EQ(Checksum(), clean);
  EXPECT_NE(LogText().find(kLinkLine), std::string::npos) << LogText();
  EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(Snapshot())));
  EXPECT_EQ(ReadBytes(victim_), std::string(1024, 'v'));
}

TEST_F(SnapshotRaceTest, LinkPlantedBetweenRemovalAndSaveFailsTheSaveAndIsReported) {
  InterferingRegistry planting(*platform_->registry, [&](const std::string& file) {
    std::filesystem::create_symlink(victim_, file);
  }, nullptr);
  EXPECT_EQ(Checksum(&planting), "none");
  const std::string log = LogText();
  const std::size_t link = log.find(kLinkLine);
  const std::size_t exported = log.find("Unable to export regkey: HKEY_LOCAL_MACHINE\\SOFTWARE\\Test");
  ASSERT_NE(link, std::string::npos) << log;
  ASSERT_NE(exported, std::string::npos) << log;
  EXPECT_LT(link, exported);
  EXPECT_NE(log.find("Unable to check regkey checksum: HKEY_LOCAL_MACHINE\\SOFTWARE\\Test"), std::string::npos);
  EXPECT_EQ(ReadBytes(victim_), std::string(1024, 'v'));
}

}  // namespace
}  // namespace velmora
