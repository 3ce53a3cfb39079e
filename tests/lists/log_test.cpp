// SPDX-License-Identifier: Apache-2.0
// The service log on real files: stamp layout, CR LF, append, flush per line, silence
// when the file cannot be opened, and whole lines when several threads write.
#include "lists/log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/fixed_clock.h"

namespace velmora {
namespace {

using testing::FixedClock;
using testing::ReadBytes;
using testing::TempDir;

struct StampCase {
  platform::LocalTime time;
  std::string expected;
};

TEST(LogTest, LineIsStampMessageAndCrLf) {
  const StampCase cases[] = {
      {{2010, 1, 7, 9, 5, 3, 250, 4}, "[07.01.2010 - 09:05:03]: "},
      {{2009, 12, 31, 23, 59, 59, 999, 4}, "[31.12.2009 - 23:59:59]: "},
      {{2026, 3, 5, 0, 0, 0, 0, 4}, "[05.03.2026 - 00:00:00]: "},
  };
  for (const StampCase& c : cases) {
    TempDir dir;
    const std::string file = dir.File("vl_service.log");
    FixedClock clock(c.time);
    {
      Log log(file, clock);
      log.Write("Service start.");
      log.Write("");
      log.Write("two\nlines");
      log.Write("no stamp", false);
    }
    // A line feed in a message is written as \n: the message stays one line.
    EXPECT_EQ(ReadBytes(file), c.expected + "Service start.\r\n" + c.expected + "\r\n" +
                                   c.expected + "two\\nlines\r\n" + "no stamp\r\n")
        << c.expected;
  }
}

// Bytes below 0x20 are escaped; everything else, backslashes, DEL and 8-bit letters
// included, stays byte for byte, so ordinary names read as before.
TEST(LogTest, ControlBytesAreEscapedAndNothingElseIs) {
  const struct {
    std::string_view text, escaped;
  } cases[] = {
      {"", ""},
      {"C:\\new\\tab.txt", "C:\\new\\tab.txt"},
      {"a\rb\nc\td", "a\\rb\\nc\\td"},
      {std::string_view("\0\x01\x1B\x1F", 4), "\\x00\\x01\\x1B\\x1F"},
      {" ~\x7F\xC3\xA9\xD1\xFF", " ~\x7F\xC3\xA9\xD1\xFF"},
      {"name\n[01.01.2010 - 00:00:00]: forged", "name\\n[01.01.2010 - 00:00:00]: forged"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControlBytes(c.text), c.escaped) << c.escaped;
}

TEST(LogTest, AppendsToExistingFileAndEachLineIsReadableAtOnce) {
  TempDir dir;
  const std::string file = dir.File("vl_service.log");
  testing::WriteBytes(file, "earlier run\r\n");
  FixedClock clock;
  Log first(file, clock);
  first.Write("one");
  // Flushed per line: another reader sees it while the log is still open.
  EXPECT_EQ(ReadBytes(file), "earlier run\r\n[07.01.2010 - 09:05:03]: one\r\n");

  Log second(file, clock);
  second.Write("two");
  first.Write("three");
  EXPECT_EQ(ReadBytes(file),
            "earlier run\r\n[07.01.2010 - 09:05:03]: one\r\n[07.01.2010 - 09:05:03]: two\r\n"
            "[07.01.2010 - 09:05:03]: three\r\n");
}

TEST(LogTest, UnopenableFileLeavesLogSilent) {
  TempDir dir;
  const std::string missingDir = dir.File("missing-directory");
  FixedClock clock;
  Log log((std::filesystem::path(missingDir) / "vl_service.log").string(), clock);
  log.Write("dropped");
  EXPECT_FALSE(std::filesystem::exists(missingDir));
}

TEST(LogTest, ConcurrentWritersNeverInterleaveLines) {
  TempDir dir;
  const std::string file = dir.File("vl_service.log");
  FixedClock clock;
  const std::string message(300, 'x');
  constexpr int kThreads = 4;
  constexpr int kLines = 250;
  {
    Log log(file, clock);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&] {
        for (int i = 0; i < kLines; ++i) log.Write(message);
      });
    for (std::thread& writer : writers) writer.join();
  }
  const std::string line = "[07.01.2010 - 09:05:03]: " + message + "\r\n";
  std::string expected;
  for (int i = 0; i < kThreads * kLines; ++i) expected += line;
  EXPECT_EQ(ReadBytes(file), expected);
}

}  // namespace
}  // namespace velmora
