// SPDX-License-Identifier: Apache-2.0
// The service log's defences on POSIX, on real files: links and other files planted under
// its name, a directory others may write in, and a file that reaches its size limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lists/log.h"
#include "support/fixed_clock.h"

namespace velmora {
namespace {

using testing::FixedClock;
using testing::ReadBytes;
using testing::TempDir;

TEST(LogTest, LinkOrFifoPlantedAsTheLogIsNeverFollowed) {
  TempDir dir, elsewhere;
  const std::string target = elsewhere.File("passwd");
  testing::WriteBytes(target, "root:x:0:0\n");
  const std::string file = dir.File("vl_service.log");
  ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
  FixedClock clock;
  {
    Log log(file, clock);
    log.Write("appended through the link?");
  }
  EXPECT_EQ(ReadBytes(target), "root:x:0:0\n");
  EXPECT_TRUE(std::filesystem::is_symlink(file));

  // A link to a name that does not exist yet must not create the file it names either.
  const std::string dangling = dir.File("dangling.log");
  ASSERT_EQ(::symlink(elsewhere.File("created").c_str(), dangling.c_str()), 0);
  Log(dangling, clock).Write("created through the link?");
  EXPECT_FALSE(std::filesystem::exists(elsewhere.File("created")));

  // Opening a FIFO for writing would wait for a reader: the log neither waits nor writes.
  const std::string fifo = dir.File("fifo.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Log(fifo, clock).Write("into the pipe?");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// In a child process whose file size limit ends the file inside the second line: the
// process is not killed by SIGXFSZ, the lines written at the limit are lost, and once the
// limit is raised the log goes on with a line end that closes the torn line.
TEST(LogTest, FileSizeLimitLosesLinesButNeitherKillsNorStopsTheLog) {
  TempDir dir;
  const std::string file = dir.File("vl_service.log");
  const std::string first = "[07.01.2010 - 09:05:03]: first\r\n";
  constexpr rlim_t kLimit = 40;
  ASSERT_LT(first.size(), kLimit);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);  // as a freshly started service has it
    FixedClock clock;
    Log log(file, clock);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = kLimit;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    log.Write("first");
    log.Write("second, torn at the limit");
    log.Write("third, lost whole");
    limit.rlim_cur = unlimited;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    log.Write("fourth");
    log.Write("fifth");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string second = "[07.01.2010 - 09:05:03]: second, torn at the limit\r\n";
  EXPECT_EQ(ReadBytes(file), first + second.substr(0, kLimit - first.size()) + "\r\n" +
                                 "[07.01.2010 - 09:05:03]: fourth\r\n[07.01.2010 - 09:05:03]: fifth\r\n");
}

TEST(LogTest, DirectoryOthersMayWriteInIsWarnedAbout) {
  TempDir dir;
  for (const ::mode_t mode : {0700, 0750, 0755}) {
    ASSERT_EQ(::chmod(dir.Prefix().c_str(), mode), 0);
    EXPECT_EQ(LogDirectoryWarning(dir.Prefix()), std::nullopt) << std::oct << mode;
  }
  for (const ::mode_t mode : {0770, 0702, 01777}) {
    ASSERT_EQ(::chmod(dir.Prefix().c_str(), mode), 0);
    const auto warning = LogDirectoryWarning(dir.Prefix());
    ASSERT_TRUE(warning) << std::oct << mode;
    EXPECT_NE(warning->find(dir.Prefix()), std::string::npos) << *warning;
  }
  ASSERT_EQ(::chmod(dir.Prefix().c_str(), 0700), 0);
  EXPECT_EQ(LogDirectoryWarning(dir.File("missing")), std::nullopt);
}

}  // namespace
}  // namespace velmora
