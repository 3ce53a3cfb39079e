// Clock, module file name, ANSI conversions and file replacement on Win32.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/platform.h"
#include "test_support.h"

namespace velmora::platform {
namespace {

using win32::testing::ReadFileBytes;
using win32::testing::ScratchDirectory;
using win32::testing::WriteFileBytes;

TEST(Win32SystemTest, ModuleFileNameIsTheFullPathOfThisProgram) {
  const std::string self = ModuleFileName();
  EXPECT_TRUE(self.ends_with("\\velmora_platform_win32_tests.exe")) << self;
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
  EXPECT_EQ(now.dayOfWeek, std::chrono::weekday(std::chrono::sys_days(date)).c_encoding());
  EXPECT_LT(now.hour, 24);
  EXPECT_LT(now.minute, 60);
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
    if (c.roundTrips) {
      EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8) << c.utf8;
    }
  }
}

TEST(Win32SystemTest, ReplaceFileSwapsInTheNewContent) {
  ScratchDirectory dir;
  const std::string from = dir.File("vl_tm.xml.tmp"), to = dir.File("vl_tm.xml");
  WriteFileBytes(to, "old");
  WriteFileBytes(from, "new");
  ASSERT_TRUE(ReplaceFile(from, to));
  EXPECT_EQ(ReadFileBytes(to), "new");
  EXPECT_FALSE(std::filesystem::exists(from));

  auto missing = ReplaceFile(from, to);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, errc::kFileNotFound);
  EXPECT_NE(missing.error().message.find(from), std::string::npos);
  EXPECT_EQ(ReadFileBytes(to), "new");
}

}  // namespace
}  // namespace velmora::platform
