// SPDX-License-Identifier: Apache-2.0
// Clock, module file name, text conversions, the private-file check, file locks and
// scratch files; file replacement is in atomic_write_test.cpp.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <latch>
#include <thread>

#include "../directory_names_cases.h"
#include "../scratch_file_cases.h"
#include "platform/input_file.h"
#include "platform/posix/clock.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/code_page.h"
#include "platform/file_lock.h"
#include "platform/file_probe.h"
#include "support/environment.h"
#include "temp_system_root.h"

namespace velmora::platform {
namespace {

using SystemTest = posix::TempSystemRoot;

TEST(PosixSystem, ModuleFileNameIsThisExecutable) {
  const std::string exe = ModuleFileName();
  EXPECT_TRUE(exe.starts_with("/")) << exe;
  EXPECT_TRUE(exe.ends_with("/velmora_platform_posix_tests")) << exe;
  EXPECT_EQ(PathSeparators(), "/");
}

TEST(PosixSystem, AnsiIsUtf8AndMalformedBytesBecomeQuestionMarks) {
  const std::string valid = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80";
  EXPECT_EQ(AnsiToUtf8(valid), valid);
  EXPECT_EQ(Utf8ToAnsi(valid), valid);
  EXPECT_EQ(AnsiToUtf8("caf\xE9!"), "caf?!");
  EXPECT_EQ(Utf8ToAnsi("\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80"), "?? ??? ????");  // overlong, surrogate, > U+10FFFF
}

TEST(PosixSystem, ClockWeekdayMatchesTheDate) {
  const LocalTime now = posix::PosixClock().Now();
  const std::chrono::year_month_day date{std::chrono::year(now.year), std::chrono::month(now.month),
                                         std::chrono::day(now.day)};
  ASSERT_TRUE(date.ok());
  EXPECT_EQ(std::chrono::weekday(std::chrono::sys_days(date)).c_encoding(),
            static_cast<unsigned>(now.dayOfWeek));
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LT(now.millisecond, 1000);
}

TEST_F(SystemTest, PrivateFileMustNotBeOpenToGroupOrOthers) {
  const auto key = root_ / "vl_seal.key";
  std::ofstream(key) << "secret";
  for (const auto& [mode, allowed] : {std::pair{0600, true}, {0400, true}, {0640, false}, {0604, false},
                                      {0620, false}}) {
    ASSERT_EQ(::chmod(key.c_str(), mode), 0);
    const auto checked = CheckPrivateFile(key.string());
    EXPECT_EQ(checked.has_value(), allowed) << std::oct << mode;
    if (!allowed) {
      EXPECT_EQ(checked.error().code, errc::kAccessDenied);
      EXPECT_NE(checked.error().message.find("chmod 600"), std::string::npos) << checked.error().message;
    }
  }
  EXPECT_EQ(CheckPrivateFile((root_ / "absent").string()).error().code, errc::kFileNotFound);
}

// A scratch file gives back every byte in order, also while it grows, and never has a
// name in the temporary directory; what it holds goes with it.
TEST(PosixSystem, ScratchFileHasNoNameAndGivesBackWhatItHolds) {
  const velmora::testing::TempDir temp;
  const velmora::testing::ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
  auto scratch = CreateScratchFile();
  ASSERT_TRUE(scratch) << scratch.error().message;
  testing::ExpectGivesBackWhatItHolds(**scratch);
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  scratch->reset();
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));

  const velmora::testing::ScopedEnvironment missing("TMPDIR", (temp.path() / "absent").string());
  const auto refused = CreateScratchFile();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("absent"), std::string::npos) << refused.error().message;
}

// Whoever may write in a directory on the way to a secret could put another file in its
// place: along the name given (a link in a loose directory) and along the way to where the
// file really is (a tight name for a file in a loose directory). A sticky directory lets
// others add names but not replace those of others.
TEST_F(SystemTest, PrivateFileMustNotBeReplaceableByOthersOnEitherWayToIt) {
  const auto tight = root_ / "tight", loose = root_ / "loose", sticky = root_ / "sticky";
  for (const auto& [dir, mode] : {std::pair{tight, 0700}, {loose, 0777}, {sticky, 01777}}) {
    std::filesystem::create_directory(dir);
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
  }
  for (const auto& dir : {tight, loose, sticky}) {
    std::ofstream(dir / "key") << "secret";
    ASSERT_EQ(::chmod((dir / "key").c_str(), 0600), 0);
  }
  std::filesystem::create_symlink(tight / "key", loose / "link-to-tight");
  std::filesystem::create_symlink(loose / "key", tight / "link-to-loose");
  std::filesystem::create_symlink(loose, tight / "dir-link-to-loose");
  const struct {
    std::filesystem::path path;
    const char* looseDirectory;  // the one the refusal names, or nothing
  } cases[] = {
      {tight / "key", nullptr},
      {sticky / "key", nullptr},
      {loose / "key", "loose"},
      {loose / "link-to-tight", "loose"},
      {tight / "link-to-loose", "loose"},
      {tight / "dir-link-to-loose" / "key", "loose"},
      // A ".." out of the loose directory uses nothing in it: its parent is not its own.
      {tight / "dir-link-to-loose" / ".." / "tight" / "key", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto checked = CheckPrivateFile(c.path.string());
    EXPECT_EQ(checked.has_value(), c.looseDirectory == nullptr) << (checked ? "" : checked.error().message);
    if (checked || c.looseDirectory == nullptr) continue;
    EXPECT_EQ(checked.error().code, errc::kAccessDenied);
    EXPECT_NE(checked.error().message.find("the directory " + (root_ / c.looseDirectory).string() +
                                           " may be written by group or others (mode 0777)"),
              std::string::npos)
        << checked.error().message;
    EXPECT_NE(checked.error().message.find("chmod go-w " + (root_ / c.looseDirectory).string()), std::string::npos)
        << checked.error().message;
  }
}

// A hashing worker's own file table holds a copy of every descriptor open when it was
// taken, the lock's among them; the lock must still be free for others once let go.
TEST_F(SystemTest, FileLockIsLetGoWhileAWorkersFileTableHoldsItsDescriptor) {
  const std::string lockPath = (root_ / "list.xml.lock").string();
  auto lock = AcquireFileLock(lockPath);
  ASSERT_TRUE(lock.has_value()) << lock.error().message;
  const int other = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);  // the same file, a description of its own
  ASSERT_GE(other, 0);
  std::latch tableTaken(1), lockGone(1);
  std::jthread worker([&] {
    UseOwnFileTable();
    tableTaken.count_down();
    lockGone.wait();
  });
  tableTaken.wait();
  lock->reset();
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "still locked: " << std::strerror(errno);
  lockGone.count_down();
  ::close(other);
}

TEST(PosixSystem, DirectoryNamesComeWithTheKindsTheDirectoryRecords) {
  const velmora::testing::TempDir temp;
  std::filesystem::create_symlink("a file", temp.path() / "link");
  std::filesystem::create_directory_symlink("sub", temp.path() / "link to sub");
  ASSERT_EQ(::mkfifo((temp.path() / "pipe").c_str(), 0600), 0);
  testing::ExpectEveryNameWithItsKind(temp.path(), {{"link", DirectoryEntryKind::kLink},
                                                   {"link to sub", DirectoryEntryKind::kLink},
                                                   {"pipe", DirectoryEntryKind::kOther}});
}

}  // namespace
}  // namespace velmora::platform
