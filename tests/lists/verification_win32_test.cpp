// SPDX-License-Identifier: Apache-2.0
// CheckObjectList on the Win32 backend under Wine: files hashed through the real file
// system, a key that the real registry does not have, the log read back from disk. The
// event log is not read back: Wine stores no reports.
#include "lists/verification.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/fixed_clock.h"
#include "shared/seal.h"

namespace velmora {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

constexpr std::string_view kKey = "win32 verification key";
// CRC-32 of the five bytes "alpha".
constexpr const char* kCrcOfAlpha = "0xD0E0396A";

std::string Entry(const std::string& path, const std::string& name, const std::string& hash,
                  int alg, int obj) {
  return "<o check=\"1\" name=\"" + name + "\" path=\"" + path + "\" size=\"5\" hash=\"" + hash +
         "\" alg=\"" + std::to_string(alg) + "\" obj=\"" + std::to_string(obj) + "\"/>";
}

TEST(VerificationWin32Test, FilesAndAnAbsentKeyGiveTheirLinesInOrder) {
  testing::TempDir dir;
  const testing::WorkingDirectory cwd(dir.path());
  WriteBytes(dir.File("a.txt"), "alpha");
  const std::string list = dir.File("list.xml");
  const std::string key = "SOFTWARE\\VelmoraTest\\Absent";
  WriteBytes(list, "<objects>" + Entry(dir.Prefix(), "a.txt", kCrcOfAlpha, 2, 0) +
                       Entry(dir.Prefix(), "a.txt", "0x00000000", 2, 0) +
                       Entry(dir.Prefix(), "missing.txt", "0", 2, 0) +
                       Entry("HKEY_LOCAL_MACHINE", key, "0", 5, 1) + "</objects>");
  CHashManager hasher;
  ASSERT_EQ(WriteSeal(hasher, list, kKey), WriteSealResult::Sealed);

  auto platform = platform::CreatePlatform();
  testing::FixedClock clock;
  ObjectItems items;
  const std::string logFile = dir.File("vl_service.log");
  {
    Log log(logFile, clock);
    EventReporter events(*platform->eventLog, "VLService");
    VerificationContext context{log,    events, *platform->registry, *platform->privileges,
                                hasher, kKey,   items};
    EXPECT_EQ(CheckObjectList(context, list), ListCheckResult::Checked);
  }
  const std::string stamp = "[07.01.2010 - 09:05:03]: ";
  EXPECT_EQ(ReadBytes(logFile),
            stamp + "Object checksum is not correct: " + dir.File("a.txt") + "\r\n" +
            stamp + "Unable to read " + dir.File("missing.txt") + "\r\n" +
            stamp + "Object checksum is not correct: " + dir.File("missing.txt") + "\r\n" +
            stamp + "Unable to export regkey: HKEY_LOCAL_MACHINE\\" + key + "\r\n" +
            stamp + "Unable to check regkey checksum: HKEY_LOCAL_MACHINE\\" + key + "\r\n" +
            stamp + "Object checksum is not correct: HKEY_LOCAL_MACHINE\\" + key + "\r\n");
}

}  // namespace
}  // namespace velmora
