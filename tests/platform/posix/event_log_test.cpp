// The Application event log file: record format and whole records under concurrency.
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "platform/posix/event_log.h"
#include "temp_system_root.h"

namespace velmora::platform::posix {
namespace {

using EventLogTest = TempSystemRoot;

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
  const auto lines = Lines(ReadFile(root_ / "eventlog" / "Application.log"));
  ASSERT_EQ(lines.size(), 2u);
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t)");
  EXPECT_TRUE(std::regex_search(lines[0], stamp, std::regex_constants::match_continuous)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("\tVLService\t4\t0\t1\tstarted")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("\tVLService\t1\t0\t1\ttwo\\nlines")) << lines[1];
  EXPECT_EQ(PosixEventLog().RegisterSource("").error().code, errc::kInvalidParameter);
}

TEST_F(EventLogTest, ConcurrentProcessesNeverInterleaveRecords) {
  constexpr int kProcesses = 4, kRecords = 200;
  const std::string message(300, 'm');
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      auto source = PosixEventLog().RegisterSource("P" + std::to_string(p));
      for (int i = 0; i < kRecords; ++i)
        if (!source || !(*source)->Report(EventType::Information, 0, 1, {message})) ::_exit(1);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto lines = Lines(ReadFile(root_ / "eventlog" / "Application.log"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kRecords));
  const std::regex record(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\tP[0-3]\t4\t0\t1\tm{300})");
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, record)) << line;
}

}  // namespace
}  // namespace velmora::platform::posix
