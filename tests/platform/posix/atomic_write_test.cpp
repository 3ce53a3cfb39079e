// SPDX-License-Identifier: Apache-2.0
// WriteFileAtomically on real files: content and mode, the temporary file on every
// failure path, links, and the clean-up after killed writers.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>

#include "platform/common/replacement.h"
#include "platform/file_replacement.h"
#include "support/files.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadBytes;
using velmora::testing::TempDir;
using velmora::testing::WriteBytes;

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sets the last-write time of `path` itself (a link, not what it points at) `age` back.
void Age(const std::string& path, std::chrono::seconds age) {
  const timespec times[2] = {{std::time(nullptr) - age.count(), 0}, {std::time(nullptr) - age.count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The umask for the guard's lifetime.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(TemporaryFileNames, PatternHoldsTheTargetNameAnd16HexDigits) {
  EXPECT_EQ(replacement::TemporaryFileName("vl_tm.xml", 0x0123456789ABCDEFull), ".vl_tm.xml.0123456789ABCDEF.tmp");
  const struct {
    const char* candidate;
    bool matches;
  } cases[] = {
      {".vl_tm.xml.0123456789ABCDEF.tmp", true},
      {".vl_tm.xml.0123456789abcdef.tmp", false},   // the writer spells upper case only
      {".vl_tm.xml.0123456789ABCDE.tmp", false},    // 15 digits
      {".vl_tm.xml.0123456789ABCDEFA.tmp", false},  // 17 digits
      {".vl_tm.xml.0123456789ABCDEG.tmp", false},
      {".vl_tm.xmlX0123456789ABCDEF.tmp", false},
      {"Xvl_tm.xml.0123456789ABCDEF.tmp", false},
      {".vl_tm.xml.0123456789ABCDEF.tmq", false},
      {".vl_tm.xml.hmac.0123456789ABCDEF.tmp", false},  // the seal's temporary file, not the list's
      {"vl_tm.xml", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(replacement::IsTemporaryFileNameOf(c.candidate, "vl_tm.xml"), c.matches) << c.candidate;
  EXPECT_TRUE(replacement::IsTemporaryFileNameOf(".vl_tm.xml.hmac.0123456789ABCDEF.tmp", "vl_tm.xml.hmac"));
}

TEST(WriteFileAtomically, ReplacesTheContentAndKeepsTheMode) {
  TempDir dir;
  const std::string target = dir.File("list.xml");
  WriteBytes(target, "old content, longer than the new one");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(target, "new"));
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"list.xml"});

  ASSERT_TRUE(WriteFileAtomically(target, ""));  // an empty file is a file too
  EXPECT_EQ(ReadBytes(target), "");
  EXPECT_TRUE(fs::is_regular_file(target));
}

TEST(WriteFileAtomically, NewFileGetsTheModeTheUmaskGives) {
  TempDir dir;
  for (const auto& [mask, expected] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}, {077, 0600}}) {
    const ScopedUmask umask(mask);
    const std::string target = dir.File("new-" + std::to_string(mask));
    ASSERT_TRUE(WriteFileAtomically(target, "x"));
    EXPECT_EQ(ModeOf(target), expected) << std::oct << mask;
  }
}

TEST(WriteFileAtomically, BareNameIsWrittenInTheWorkingDirectory) {
  TempDir dir;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const Status written = WriteFileAtomically("bare.txt", "bytes");
  fs::current_path(previous);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(ReadBytes(dir.File("bare.txt")), "bytes");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"bare.txt"});
}

// Each failure happens in the real system call; the target stays as it was and no
// temporary file is left.
TEST(WriteFileAtomically, FailuresLeaveTheTargetAndNoTemporaryFile) {
  TempDir dir;
  const std::string target = dir.File("list.xml");
  WriteBytes(target, "old");

  // The write itself fails: the file size limit is below the content's size.
  {
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Status written = WriteFileAtomically(target, std::string(5000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("File too large"), std::string::npos) << written.error().message;
    EXPECT_NE(written.error().message.find(dir.File(".list.xml.")), std::string::npos) << written.error().message;
  }
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"list.xml"});

  // The rename fails: a directory stands where the file belongs.
  const std::string folder = dir.File("folder");
  fs::create_directory(folder);
  const Status overDirectory = WriteFileAtomically(folder, "new");
  ASSERT_FALSE(overDirectory);
  EXPECT_NE(overDirectory.error().message.find(folder + ": Is a directory"), std::string::npos)
      << overDirectory.error().message;
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"folder", "list.xml"}));

  // The temporary file cannot be created: the directory is missing.
  const std::string missing = dir.File("absent/list.xml");
  const Status inMissing = WriteFileAtomically(missing, "new");
  ASSERT_FALSE(inMissing);
  EXPECT_EQ(inMissing.error().code, errc::kFileNotFound);
  EXPECT_NE(inMissing.error().message.find(missing + ": No such file or directory"), std::string::npos)
      << inMissing.error().message;
}

// Runs `body` as a process without root's right to ignore permissions (the test's own
// process when it is not root) and returns its exit status.
int RunUnprivileged(const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 91;
}

TEST(WriteFileAtomically, ReadOnlyDirectoryRefusesTheTemporaryFile) {
  TempDir dir;
  const std::string target = dir.File("list.xml");
  WriteBytes(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  const int result = RunUnprivileged([&] {
    const Status written = WriteFileAtomically(target, "new");
    if (written) return 1;
    if (written.error().code != errc::kAccessDenied) return 2;
    return written.error().message.find(target + ": Permission denied") == std::string::npos ? 3 : 0;
  });
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"list.xml"});
}

TEST(WriteFileAtomically, LinksAreNeverWrittenThrough) {
  TempDir dir;
  const std::string victim = dir.File("victim");
  WriteBytes(victim, "precious");

  // A link planted at the very name of a temporary file: creating it fails, the link
  // and what it points at stay as they were.
  const std::string temporary = dir.File(replacement::TemporaryFileName("list.xml", 42));
  fs::create_symlink(victim, temporary);
  const Status planted = WriteStagedFile(temporary, dir.File("list.xml"), "attack");
  ASSERT_FALSE(planted);
  EXPECT_EQ(planted.error().code, errc::kFileExists);
  EXPECT_TRUE(fs::is_symlink(temporary));
  EXPECT_EQ(ReadBytes(victim), "precious");

  // A target that is a link is replaced by the new file; the file it pointed at keeps
  // its bytes.
  const std::string linked = dir.File("linked.xml");
  fs::create_symlink(victim, linked);
  ASSERT_TRUE(WriteFileAtomically(linked, "new"));
  EXPECT_FALSE(fs::is_symlink(linked));
  EXPECT_EQ(ReadBytes(linked), "new");
  EXPECT_EQ(ReadBytes(victim), "precious");
}

TEST(WriteFileAtomically, RemovesStaleTemporaryFilesOfItsTargetOnly) {
  TempDir dir;
  const std::string target = dir.File("list.xml");
  const auto temporary = [&](std::string_view name, std::uint64_t random) {
    return dir.File(replacement::TemporaryFileName(name, random));
  };
  const std::string stale = temporary("list.xml", 1), fresh = temporary("list.xml", 2),
                    otherTarget = temporary("other.xml", 3), staleLink = temporary("list.xml", 4),
                    lookalike = dir.File(".list.xml.0123.tmp");
  for (const std::string& file : {stale, fresh, otherTarget, lookalike}) WriteBytes(file, "left");
  fs::create_symlink(dir.File("nowhere"), staleLink);
  const auto twoHours = std::chrono::hours(2);
  for (const std::string& file : {stale, otherTarget, lookalike, staleLink}) Age(file, twoHours);

  ASSERT_TRUE(WriteFileAtomically(target, "new"));
  EXPECT_FALSE(fs::exists(stale));
  // A writer at work (its file is younger than an hour), another target's file, a name
  // outside the pattern and a link are not this writer's to remove.
  for (const std::string& kept : {fresh, otherTarget, lookalike})
    EXPECT_EQ(ReadBytes(kept), "left") << kept;
  EXPECT_TRUE(fs::is_symlink(staleLink));
  EXPECT_EQ(ReadBytes(target), "new");
}

}  // namespace
}  // namespace velmora::platform
