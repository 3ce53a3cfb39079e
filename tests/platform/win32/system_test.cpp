// SPDX-License-Identifier: Apache-2.0
// Clock, module file name, ANSI conversions, atomic file replacement and scratch files on
// Win32.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../directory_names_cases.h"
#include "../scratch_file_cases.h"
#include "platform/code_page.h"
#include "platform/file_lock.h"
#include "platform/file_replacement.h"
#include "platform/platform.h"
#include "test_support.h"

namespace velmora::platform {
namespace {

using velmora::testing::ReadBytes;
using velmora::testing::TempDir;
using velmora::testing::WriteBytes;

// Compares each system helper with something found out independently: the weekday worked out from
// the date, the bytes of a known code page, or the names and contents left in a directory. The
// file tests each work in a TempDir of their own, set up a state, call the helper and then look at
// what is there, leftovers included. The scratch file test also points TMP, which belongs to the
// whole process, at its directory for as long as a guard object lives.
TEST(Win32SystemTest, ModuleFileNameIsTheFullPathOfThisProgram) {
  const std::string self = ModuleFileName();
  EXPECT_TRUE(self.ends_with("\\velmora_platform_win32_tests.exe")) << self;
  // The two characters after the drive letter: "C:\x" gives ":\", a relative or network path does
  // not.
  EXPECT_EQ(self.substr(1, 2), ":\\") << self;
  EXPECT_TRUE(std::filesystem::exists(self)) << self;
  EXPECT_EQ(PathSeparators(), "\\:");
}

TEST(Win32SystemTest, LocalTimeFieldsAgreeWithTheirWeekday) {
  auto platform = CreatePlatform();
  const LocalTime now = platform->clock->Now();
  ASSERT_GE(now.year, 2000);
  const std::chrono::year_month_day date{std::chrono::year(now.year), std::chrono::month(now.month),
                                         std::chrono::day(now.day)};
  ASSERT_TRUE(date.ok());
  // Both sides count from Sunday as 0, so 7 January 2024, a Sunday, gives 0.
  EXPECT_EQ(now.dayOfWeek, std::chrono::weekday(std::chrono::sys_days(date)).c_encoding());
  EXPECT_LT(now.hour, 24);
  EXPECT_LT(now.minute, 60);
  // Lets 60 through, the second a leap second would have.
  EXPECT_LT(now.second, 61);
  EXPECT_LT(now.millisecond, 1000);
}

// Expectations are those of the code page in force; the prefix runs with Windows-1252.
TEST(Win32SystemTest, AnsiConversionsFollowTheSystemCodePage) {
  ASSERT_EQ(GetACP(), 1252u) << "the expected bytes below are Windows-1252";
  struct Case {
    std::string utf8;
    std::string ansi;
    bool roundTrips;
  };
  const Case cases[] = {
      {"plain ASCII\\path", "plain ASCII\\path", true},
      {"", "", true},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80", true},        // é and € exist in 1252
      {"\xD0\x96\xE4\xB8\xAD", "??", false},                      // Ж and 中 do not
      {"bad \xFF byte", "bad ? byte", false},                     // invalid UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
    // A question mark no longer tells which character it replaced, so lossy cases are not
    // converted back.
    if (c.roundTrips) {
      EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8) << c.utf8;
    }
  }
}

TEST(Win32SystemTest, WriteFileAtomicallyReplacesTheContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string target = dir.File("vl_tm.xml");
  // Longer on purpose: writing "new" over it in place would leave "new content, longer than the
  // new one".
  WriteBytes(target, "old content, longer than the new one");
  ASSERT_TRUE(WriteFileAtomically(target, "new"));
  EXPECT_EQ(ReadBytes(target), "new");
  // The target is the only entry left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // The temporary file cannot be created in a missing directory; the error names the target.
  const std::string missing = dir.File("absent\\vl_tm.xml");
  auto inMissing = WriteFileAtomically(missing, "new");
  ASSERT_FALSE(inMissing);
  EXPECT_EQ(inMissing.error().code, errc::kPathNotFound);
  EXPECT_NE(inMissing.error().message.find(missing), std::string::npos) << inMissing.error().message;

  // The rename fails over a directory: it stays, and so does nothing else.
  const std::string folder = dir.File("folder");
  std::filesystem::create_directory(folder);
  auto overDirectory = WriteFileAtomically(folder, "new");
  ASSERT_FALSE(overDirectory);
  EXPECT_NE(overDirectory.error().message.find(folder), std::string::npos) << overDirectory.error().message;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(ReadBytes(target), "new");
  // The target and the folder: the temporary file of the failed replacement has been removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Sets a file's last-write time `hours` back.
void AgeFile(const std::string& path, int hours) {
  // CreateFileA reports failure as INVALID_HANDLE_VALUE and not as null, so the raw handle is
  // checked before the owner takes it.
  const HANDLE opened = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(opened, INVALID_HANDLE_VALUE) << path;
  const win32::OwnedHandle file(opened);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  // FILETIME counts units of 100 ns, 10,000,000 to the second, so 2 hours are 72,000,000,000
  // ticks. The two halves were joined first so that the subtraction can borrow from the high one.
  ticks.QuadPart -= static_cast<ULONGLONG>(hours) * 3600 * 10'000'000;
  const FILETIME then{ticks.LowPart, ticks.HighPart};
  ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &then));
}

TEST(Win32SystemTest, WriteFileAtomicallyRemovesOnlyStaleTemporaryFilesOfItsTarget) {
  TempDir dir;
  const std::string target = dir.File("list.xml");
  // Each file but the first misses one condition for removal: `fresh` is too young, `other`
  // belongs to another target, and `lookalike` has a short number where the others have 16 digits.
  const std::string stale = dir.File(".list.xml.00000000000000A1.tmp"), fresh = dir.File(".list.xml.00000000000000B2.tmp"),
                    other = dir.File(".other.xml.00000000000000C3.tmp"), lookalike = dir.File(".list.xml.12.tmp");
  for (const std::string& file : {stale, fresh, other, lookalike}) WriteBytes(file, "left");
  // Comes after the writing, which sets the time to now. `fresh` keeps that time, like the file of
  // a writer still at work.
  for (const std::string& file : {stale, other, lookalike}) AgeFile(file, 2);

  ASSERT_TRUE(WriteFileAtomically(target, "new"));
  EXPECT_FALSE(std::filesystem::exists(stale));
  for (const std::string& kept : {fresh, other, lookalike}) EXPECT_EQ(ReadBytes(kept), "left") << kept;
  EXPECT_EQ(ReadBytes(target), "new");
}

TEST(Win32SystemTest, FileLockExcludesOthersAndGoesWithItsLastHolder) {
  TempDir dir;
  const std::string lockPath = dir.File("list.xml.lock");
  // Threads add one to a shared count with a pause between reading and writing it: only
  // the lock keeps increments from being lost.
  constexpr int kThreads = 4, kIncrements = 10;
  // A plain int on purpose: without the lock two threads could both read 5 and both write 6.
  int count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kIncrements; ++i) {
        // Lives to the end of the loop body, so it still holds when the new count is written.
        auto lock = AcquireFileLock(lockPath);
        ASSERT_TRUE(lock) << lock.error().message;
        const int seen = count;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = seen + 1;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(count, kThreads * kIncrements);
  // Four threads have taken and released the lock ten times each, and the last release has removed
  // its file.
  EXPECT_FALSE(std::filesystem::exists(lockPath));
}

TEST(Win32SystemTest, StagedFileIsCreatedOnlyUnderAFreeName) {
  TempDir dir;
  const std::string staged = dir.File("list.xml.new"), target = dir.File("list.xml");
  WriteBytes(staged, "someone else's");
  auto taken = WriteStagedFile(staged, target, "mine");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code, errc::kFileExists);
  // The refused call has neither emptied nor replaced the file under that name.
  EXPECT_EQ(ReadBytes(staged), "someone else's");
  std::filesystem::remove(staged);
  ASSERT_TRUE(WriteStagedFile(staged, target, "mine"));
  // The content reaches the target only with this step, which moves the staged file and so leaves
  // none behind.
  ASSERT_TRUE(CommitStagedFile(staged, target));
  EXPECT_EQ(ReadBytes(target), "mine");
  EXPECT_FALSE(std::filesystem::exists(staged));
}

// The temporary directory (GetTempPath reads TMP first) for the guard's lifetime.
class TemporaryDirectory {
 public:
  // The variable belongs to the process, so two guards may overlap only if the later one goes
  // first.
  explicit TemporaryDirectory(const std::string& dir) {
    char old[32768];
    // Gives the length without the final null if the value fits, the size needed if it does not,
    // and 0 for a variable that is not set.
    const DWORD length = GetEnvironmentVariableA("TMP", old, sizeof old);
    if (length > 0 && length < sizeof old) previous_ = std::string(old, length);
    SetEnvironmentVariableA("TMP", (dir + "\\").c_str());
  }
  // Null removes the variable, so a TMP that was not set before is not set afterwards.
  ~TemporaryDirectory() { SetEnvironmentVariableA("TMP", previous_ ? previous_->c_str() : nullptr); }
  // A copy would restore the old value a second time, and too early.
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

 private:
  std::optional<std::string> previous_;
};

// A scratch file gives back every byte in order, also while it grows; while it is open
// nobody else can open it, and when its handle closes it is gone.
TEST(Win32SystemTest, ScratchFileIsOpenToNobodyElseAndGoesWithItsHandle) {
  TempDir temp;
  // Declared after `temp` and so destroyed before it: TMP is back before its directory goes. It
  // must also come before CreateScratchFile, which looks for the temporary directory.
  const TemporaryDirectory tmp(temp.path().string());
  auto scratch = CreateScratchFile();
  ASSERT_TRUE(scratch) << scratch.error().message;
  testing::ExpectGivesBackWhatItHolds(**scratch);

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) files.push_back(entry.path());
  // The directory was empty before, so its one entry is the scratch file, whose name is needed
  // below.
  ASSERT_EQ(files.size(), 1u);
  // Asks to share reading, writing and deleting, so the refusal can only come from the way the
  // scratch file itself is held open.
  const HANDLE other = CreateFileA(files[0].string().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  // Destroying the object closes its handle, and no other step deletes the file.
  scratch->reset();
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST(Win32SystemTest, DirectoryNamesComeWithTheirKinds) {
  const TempDir temp;
  testing::ExpectEveryNameWithItsKind(temp.path());
}

}  // namespace
}  // namespace velmora::platform
