// SPDX-License-Identifier: Apache-2.0
// The Application event log file: record format and whole records under concurrency;
// the same reports in syslog, and reports that a channel does not take.
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <regex>

#include "platform/posix/event_log.h"
#include "support/environment.h"
#include "support/syslog_sink.h"
#include "temp_system_root.h"

namespace velmora::platform::posix {
namespace {

class EventLogTest : public TempSystemRoot {
 protected:
  testing::SyslogSink syslog_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(EventRecordFormat, FieldsAreTabSeparatedAndControlCharactersEscaped) {
  const LocalTime time{.year = 2026, .month = 3, .day = 7, .hour = 5, .minute = 9, .second = 1};
  EXPECT_EQ(FormatEventRecord(time, "VLService", EventType::Error, 0, 1,
                              {"C:\\x changed\tnow\r\nnext"}),
            "2026-03-07 05:09:01\tVLService\t1\t0\t1\tC:\\x changed\\tnow\\r\\nnext");
  EXPECT_EQ(FormatEventRecord(time, "S", EventType::Information, 3, 70000, {"a", "b"}),
            "2026-03-07 05:09:01\tS\t4\t3\t70000\ta\tb");
  EXPECT_EQ(FormatEventRecord(time, "S", EventType::Warning, 0, 2, {}),
            "2026-03-07 05:09:01\tS\t2\t0\t2\t");
}

TEST_F(EventLogTest, ReportsAppendOneLineEach) {
  auto source = PosixEventLog().RegisterSource("VLService");
  ASSERT_TRUE(source);
  ASSERT_TRUE((*source)->Report(EventType::Information, 0, 1, {"started"}));
  ASSERT_TRUE((*source)->Report(EventType::Error, 0, 1, {"two\nlines"}));
  const auto lines = Lines(ReadBytes(root_ / "eventlog" / "Application.log"));
  ASSERT_EQ(lines.size(), 2u);
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t)");
  EXPECT_TRUE(std::regex_search(lines[0], stamp, std::regex_constants::match_continuous)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("\tVLService\t4\t0\t1\tstarted")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("\tVLService\t1\t0\t1\ttwo\\nlines")) << lines[1];
  EXPECT_EQ(PosixEventLog().RegisterSource("").error().code, errc::kInvalidParameter);
}

constexpr int kWriterRecords = 200;
constexpr const char* kWriterSourceVariable = "VELMORA_TEST_EVENT_SOURCE";

// The body of each writer process of the next test, run by a fresh start of this program:
// a child forked from the test's own process, whose syslog sink thread may hold a lock of
// the allocator at that moment, could wait on that lock forever.
TEST(EventLogWriter, DISABLED_ReportsItsRecords) {
  const char* source = std::getenv(kWriterSourceVariable);
  if (source == nullptr) GTEST_SKIP() << "runs only as a writer process";
  auto registered = PosixEventLog().RegisterSource(source);
  ASSERT_TRUE(registered);
  const std::string message(300, 'm');
  for (int i = 0; i < kWriterRecords; ++i) ASSERT_TRUE((*registered)->Report(EventType::Information, 0, 1, {message}));
}

TEST_F(EventLogTest, ConcurrentProcessesNeverInterleaveRecords) {
  constexpr int kProcesses = 4;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const testing::ScopedEnvironment source(kWriterSourceVariable, "P" + std::to_string(p));
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=EventLogWriter.DISABLED_ReportsItsRecords";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto lines = Lines(ReadBytes(root_ / "eventlog" / "Application.log"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kWriterRecords));
  const std::regex record(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\tP[0-3]\t4\t0\t1\tm{300})");
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, record)) << line;
}

// Facility daemon, the severity of the type, the source and process id as ident, the
// message escaped as in the file.
TEST_F(EventLogTest, SyslogGetsEachReportWithThePriorityOfItsType) {
  ASSERT_TRUE(syslog_.bound());
  const struct {
    EventType type;
    int priority;
  } cases[] = {{EventType::Error, 3 * 8 + 3},
               {EventType::Warning, 3 * 8 + 4},
               {EventType::Success, 3 * 8 + 6},
               {EventType::Information, 3 * 8 + 6}};
  auto source = PosixEventLog().RegisterSource("VLService");
  ASSERT_TRUE(source);
  for (const auto& c : cases) ASSERT_TRUE((*source)->Report(c.type, 0, 1, {"changed\tfile\nline"}));
  const auto messages = syslog_.Messages(4);
  ASSERT_EQ(messages.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::regex datagram("<" + std::to_string(cases[i].priority) +
                              R"(>[A-Z][a-z]{2} [ 1-3][0-9] \d\d:\d\d:\d\d VLService\[)" +
                              std::to_string(::getpid()) + R"(\]: changed\\tfile\\nline)");
    EXPECT_TRUE(std::regex_match(messages[i], datagram)) << messages[i];
  }
}

// A source keeps its file and its syslog socket from one report to the next, yet a file
// rotated away or a syslog daemon started anew gets the next report where it belongs.
TEST_F(EventLogTest, ARotatedFileAndARestartedSyslogGetTheNextReport) {
  auto source = PosixEventLog().RegisterSource("VLService");
  ASSERT_TRUE(source);
  const auto file = root_ / "eventlog" / "Application.log";
  ASSERT_TRUE((*source)->Report(EventType::Warning, 0, 1, {"before"}));
  std::filesystem::rename(file, root_ / "eventlog" / "Application.log.1");
  ASSERT_TRUE((*source)->Report(EventType::Warning, 0, 1, {"after"}));
  EXPECT_TRUE(ReadBytes(root_ / "eventlog" / "Application.log.1").ends_with("\tbefore\n"));
  const std::string current = ReadBytes(file);
  EXPECT_TRUE(current.ends_with("\tafter\n") && current.find("before") == std::string::npos) << current;
  ASSERT_EQ(syslog_.Messages(2).size(), 2u);

  // A daemon of the test's own at a name of its own, which then restarts: its socket goes
  // and a new one is bound to the same name.
  const std::string path = (root_ / "syslog").string();
  const testing::ScopedEnvironment daemonSocket("VELMORA_SYSLOG_SOCKET", path);
  const auto bind = [&] {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  const auto received = [](int fd) {
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return got < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(got));
  };
  const int first = bind();
  ASSERT_TRUE((*source)->Report(EventType::Warning, 0, 1, {"to the daemon"}));
  EXPECT_TRUE(received(first).ends_with("]: to the daemon"));
  ::close(first);
  std::filesystem::remove(path);
  const int second = bind();
  ASSERT_TRUE((*source)->Report(EventType::Warning, 0, 1, {"after its restart"}));
  EXPECT_TRUE(received(second).ends_with("]: after its restart"));
  ::close(second);
}

// A link planted where the file belongs, before the first report or in place of the file
// a source holds, is refused and never written through; syslog still has the report.
TEST_F(EventLogTest, ALinkInThePlaceOfTheFileIsNeverFollowed) {
  const auto dir = root_ / "eventlog";
  const auto file = dir / "Application.log";
  const auto victim = root_ / "victim";
  testing::WriteBytes(victim, "untouched\n");
  std::filesystem::create_directories(dir);
  for (const bool heldFirst : {false, true}) {
    SCOPED_TRACE(heldFirst ? "in place of the file held" : "before the first report");
    std::filesystem::remove(file);
    auto source = PosixEventLog().RegisterSource("VLService");
    ASSERT_TRUE(source);
    if (heldFirst) {
      ASSERT_TRUE((*source)->Report(EventType::Warning, 0, 1, {"held"}));
      std::filesystem::remove(file);
    }
    std::filesystem::create_symlink(victim, file);
    const auto reported = (*source)->Report(EventType::Error, 0, 1, {"through the link"});
    ASSERT_FALSE(reported);
    EXPECT_EQ(reported.error().code, errc::kAccessDenied);
    EXPECT_NE(reported.error().message.find("the event log " + file.string() + ": it is a symbolic link"),
              std::string::npos)
        << reported.error().message;
    EXPECT_EQ(ReadBytes(victim), "untouched\n");
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    const auto messages = syslog_.Messages(heldFirst ? 3 : 1);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().ends_with("]: through the link")) << messages.back();
  }
}

// A channel that does not take the report makes it an error naming that channel; the
// other channel still has the report.
TEST_F(EventLogTest, AChannelThatRefusesTheReportIsAnErrorNamingIt) {
  auto source = PosixEventLog().RegisterSource("VLService");
  ASSERT_TRUE(source);
  {
    const std::string missing = (root_ / "no-syslog-here").string();
    const testing::ScopedEnvironment noSyslog("VELMORA_SYSLOG_SOCKET", missing);
    const auto reported = (*source)->Report(EventType::Warning, 0, 1, {"first"});
    ASSERT_FALSE(reported);
    EXPECT_NE(reported.error().message.find("syslog at " + missing), std::string::npos) << reported.error().message;
  }
  EXPECT_TRUE(ReadBytes(root_ / "eventlog" / "Application.log").ends_with("\tVLService\t2\t0\t1\tfirst\n"));

  // A directory where the file should be: not writable, even for root.
  std::filesystem::remove(root_ / "eventlog" / "Application.log");
  std::filesystem::create_directory(root_ / "eventlog" / "Application.log");
  const auto reported = (*source)->Report(EventType::Error, 0, 1, {"second"});
  ASSERT_FALSE(reported);
  EXPECT_NE(reported.error().message.find("Application.log"), std::string::npos) << reported.error().message;
  const auto messages = syslog_.Messages(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].ends_with("]: second")) << messages[0];
}

}  // namespace
}  // namespace velmora::platform::posix
