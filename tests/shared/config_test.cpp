// SPDX-License-Identifier: Apache-2.0
// Configuration lookup: the program directory, and the three registry lookups against
// the real registry backend of the POSIX build (an emulated hive in a temporary root).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "shared/config.h"
#include "support/files.h"

namespace velmora {
namespace {

using platform::RegAccess;
using platform::RegType;
using platform::RootKey;

// Checks how the program's directories and settings are resolved, from plain path strings to
// values read out of the registry. The fixture points the registry backend at a temporary root of
// its own; tests store values through ConfigKey() and then ask the lookup functions what they make
// of them. ConfigKey() creates the key when it is missing, so checks of the missing-key case have
// to come before the first call to it. The service lookups must leave the hive as they found it,
// while the desktop lookup may write its directory back.
TEST(ProgramDirectoryTest, KeepsEverythingUpToTheLastSeparator) {
#ifdef _WIN32
  EXPECT_EQ(ProgramDirectory("C:\\Program Files\\Velmora\\VLService.exe"), "C:\\Program Files\\Velmora\\");
  // A drive colon counts as a separator, so a drive-relative name keeps "C:" rather than giving an
  // empty directory.
  EXPECT_EQ(ProgramDirectory("C:VLService.exe"), "C:");
  // Whichever of the three separators comes last decides: here the colon after "c", beyond both
  // the slash and the backslashes.
  EXPECT_EQ(ProgramDirectory("C:\\a/b\\c:d.exe"), "C:\\a/b\\c:");
#else
  EXPECT_EQ(ProgramDirectory("/opt/velmora/bin/VLService"), "/opt/velmora/bin/");
  EXPECT_EQ(ProgramDirectory("/VLService"), "/");
  // On POSIX neither a backslash nor a colon separates, so this is one bare file name and the
  // directory is empty.
  EXPECT_EQ(ProgramDirectory("C:\\odd\\name"), "");
#endif
  EXPECT_EQ(ProgramDirectory("VLService"), "");
}

// The two parts are simply concatenated, so a directory has to bring its own trailing separator:
// "D:\Data" plus "vl_tm.xml" gives "D:\Datavl_tm.xml".
TEST(JoinPathTest, InsertsNoSeparator) {
  EXPECT_EQ(JoinPath("D:\\Data", kTaskListFileName), "D:\\Datavl_tm.xml");
  EXPECT_EQ(JoinPath("C:\\Velmora\\", kTaskListFileName), "C:\\Velmora\\vl_tm.xml");
}

#ifndef _WIN32
// The POSIX registry lives below VELMORA_SYSTEM_ROOT, so each test gets a private hive.
// (On Windows these lookups use the machine's real HKEY_LOCAL_MACHINE.)
class ConfigLookupTest : public ::testing::Test {
 protected:
  ConfigLookupTest() {
    // Set before the platform is created, so the backend never works with another root. The final
    // 1 replaces a value inherited from the environment.
    setenv("VELMORA_SYSTEM_ROOT", root_.path().c_str(), 1);
    platform_ = platform::CreatePlatform();
  }
  // The variable belongs to the whole process; left set, it would point later tests at a directory
  // that is about to be deleted.
  ~ConfigLookupTest() override { unsetenv("VELMORA_SYSTEM_ROOT"); }

  platform::Registry& registry() { return *platform_->registry; }
  // The last argument creates a missing key. Each call opens a handle of its own, and value()
  // throws if the open fails, so a broken setup ends the test instead of passing unnoticed.
  std::unique_ptr<platform::RegistryKey> ConfigKey() {
    return registry().Open(RootKey::LocalMachine, kConfigKey, RegAccess::AllAccess, true).value();
  }
  // Opens without creating, so the check itself does not change the hive. Any failure to open
  // counts as absent.
  bool ConfigKeyExists() {
    return registry().Open(RootKey::LocalMachine, kConfigKey, RegAccess::Read, false).has_value();
  }
  std::filesystem::path HiveFile() const { return root_.path() / "registry" / "HKEY_LOCAL_MACHINE.reg"; }

  // Declared before platform_, so it exists when the constructor body runs and is destroyed after
  // the platform that uses its directory.
  testing::TempDir root_;
  std::unique_ptr<platform::Platform> platform_;
  const std::string programDir_ = "/opt/velmora/bin/";
};

TEST_F(ConfigLookupTest, ServiceUsesItsDirectoryAndWritesNothing) {
  for (auto name : {kLogDirValue, kTaskListDirValue})
    EXPECT_EQ(ReadServiceDirectory(registry(), name, programDir_).value(), programDir_);
  EXPECT_FALSE(ConfigKeyExists());
  // Not even an empty hive file may appear: a lookup that opened the key for creation would leave
  // one.
  EXPECT_FALSE(std::filesystem::exists(HiveFile()));

  // An empty string counts as not set. Storing it also creates the key, so the task list lookup
  // below now meets a key without its value.
  ConfigKey()->WriteString(kLogDirValue, "").value();
  EXPECT_EQ(ReadServiceDirectory(registry(), kLogDirValue, programDir_).value(), programDir_);
  EXPECT_EQ(ReadServiceDirectory(registry(), kTaskListDirValue, programDir_).value(), programDir_);
  // value() checks that the read succeeded; the result inside it is empty because nothing was
  // stored under that name.
  EXPECT_FALSE(ConfigKey()->ReadString(kTaskListDirValue).value());
}

TEST_F(ConfigLookupTest, ServiceTakesValuesVerbatimAndSeesChanges) {
  auto key = ConfigKey();
  // The expandable type makes no difference: the percent signs come back as stored, and "/data"
  // gets no trailing slash added.
  key->WriteString(kLogDirValue, "%ProgramFiles%\\Velmora\\", RegType::ExpandSz).value();
  key->WriteString(kTaskListDirValue, "/data").value();
  EXPECT_EQ(ReadServiceDirectory(registry(), kLogDirValue, programDir_).value(), "%ProgramFiles%\\Velmora\\");
  EXPECT_EQ(ReadServiceDirectory(registry(), kTaskListDirValue, programDir_).value(), "/data");

  // Changed through the handle that is still open; the next lookup must see it, so a lookup may
  // not remember an earlier answer.
  key->WriteString(kTaskListDirValue, "/srv/lists/").value();
  EXPECT_EQ(ReadServiceDirectory(registry(), kTaskListDirValue, programDir_).value(), "/srv/lists/");
}

TEST_F(ConfigLookupTest, NonStringValueIsAnErrorNamingIt) {
  ConfigKey()->WriteDword(kTaskListDirValue, 7).value();
  auto service = ReadServiceDirectory(registry(), kTaskListDirValue, programDir_);
  ASSERT_FALSE(service);
  EXPECT_NE(service.error().message.find("task_manager_file_dir"), std::string::npos);

  // Unlike the service lookup, this one returns a status and a directory side by side, so the
  // desktop still has a directory to work with after an error.
  const DesktopTaskListDirectory desktop = LookupDesktopTaskListDirectory(registry(), programDir_);
  ASSERT_FALSE(desktop.status);
  EXPECT_NE(desktop.status.error().message.find("task_manager_file_dir"), std::string::npos);
  EXPECT_EQ(desktop.directory, programDir_);
  // Write-back is for a missing or empty value; one of the wrong type has to survive with its 7
  // intact.
  EXPECT_EQ(ConfigKey()->ReadDword(kTaskListDirValue).value(), 7u);  // not overwritten
}

TEST_F(ConfigLookupTest, ServiceWorkersDefaultToTwoAndStayWithinTheLimits) {
  EXPECT_EQ(ReadServiceWorkers(registry()).value(), 2u);  // no key
  EXPECT_FALSE(ConfigKeyExists());
  auto key = ConfigKey();
  EXPECT_EQ(ReadServiceWorkers(registry()).value(), 2u);  // no value
  // Stored numbers are clamped to 1 through 256: 0 becomes 1, 257 becomes 256. 0xFFFFFFFF also
  // gives 256, which shows it is not taken as a negative number.
  const struct {
    std::uint32_t stored;
    unsigned used;
  } cases[] = {{0, 1}, {1, 1}, {8, 8}, {256, 256}, {257, 256}, {0xFFFFFFFF, 256}};
  for (const auto& c : cases) {
    key->WriteDword(kWorkersValue, c.stored).value();
    EXPECT_EQ(ReadServiceWorkers(registry()).value(), c.used) << c.stored;
  }
  // Replaces the DWORD of the same name. The text is not parsed as a number, nor does it fall back
  // to 2: the wrong type is an error.
  key->WriteString(kWorkersValue, "4").value();
  const auto text = ReadServiceWorkers(registry());
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().message.find("SOFTWARE\\Velmora\\workers"), std::string::npos) << text.error().message;
}

TEST_F(ConfigLookupTest, ServicePriorityIsBackgroundUnlessOneIsStored) {
  EXPECT_EQ(ReadServicePriority(registry()).value(), ServicePriority::Background);  // no key
  EXPECT_FALSE(ConfigKeyExists());
  auto key = ConfigKey();
  EXPECT_EQ(ReadServicePriority(registry()).value(), ServicePriority::Background);  // no value
  // Zero means background and any other number normal, so 2 and 0xFFFFFFFF act like 1 instead of
  // being refused.
  const struct {
    std::uint32_t stored;
    ServicePriority used;
  } cases[] = {{0, ServicePriority::Background}, {1, ServicePriority::Normal}, {2, ServicePriority::Normal},
               {0xFFFFFFFF, ServicePriority::Normal}};
  for (const auto& c : cases) {
    key->WriteDword(kPriorityValue, c.stored).value();
    EXPECT_EQ(ReadServicePriority(registry()).value(), c.used) << c.stored;
  }
  key->WriteString(kPriorityValue, "1").value();
  const auto text = ReadServicePriority(registry());
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().message.find("SOFTWARE\\Velmora\\priority"), std::string::npos) << text.error().message;
}

// The event file is off, and its limit 10 MiB, unless the DWORDs say otherwise.
TEST_F(ConfigLookupTest, JsonEventsAreOffAndTheirLimitTenMegabytesByDefault) {
  EXPECT_FALSE(ReadServiceJsonEvents(registry()).value());  // no key
  EXPECT_EQ(ReadServiceEventFileLimit(registry()).value(), 10u << 20);
  EXPECT_FALSE(ConfigKeyExists());
  auto key = ConfigKey();
  EXPECT_FALSE(ReadServiceJsonEvents(registry()).value());  // no value
  // The same number goes into both values. Zero turns events off but gives the default limit,
  // 10485760 bytes, not a limit of nothing; other limits are used as stored, from 1 byte up to
  // 0xFFFFFFFF.
  const struct {
    std::uint32_t stored;
    bool on;
    std::uint64_t limit;
  } cases[] = {{0, false, 10u << 20}, {1, true, 1}, {2, true, 2}, {1048576, true, 1048576}, {0xFFFFFFFF, true, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    key->WriteDword(kJsonEventsValue, c.stored).value();
    key->WriteDword(kJsonEventsMaxBytesValue, c.stored).value();
    EXPECT_EQ(ReadServiceJsonEvents(registry()).value(), c.on) << c.stored;
    EXPECT_EQ(ReadServiceEventFileLimit(registry()).value(), c.limit) << c.stored;
  }
  for (const auto name : {kJsonEventsValue, kJsonEventsMaxBytesValue}) key->WriteString(name, "1").value();
  const auto on = ReadServiceJsonEvents(registry());
  ASSERT_FALSE(on);
  EXPECT_NE(on.error().message.find("SOFTWARE\\Velmora\\json_events"), std::string::npos) << on.error().message;
  const auto limit = ReadServiceEventFileLimit(registry());
  ASSERT_FALSE(limit);
  EXPECT_NE(limit.error().message.find("json_events_max_bytes"), std::string::npos) << limit.error().message;
}

TEST_F(ConfigLookupTest, DesktopCreatesTheKeyAndWritesItsDirectoryBack) {
  // The order matters: the first pass needs a hive without the key, and the second empties the
  // value that the first one wrote.
  for (bool emptyValueFirst : {false, true}) {
    SCOPED_TRACE(emptyValueFirst ? "empty value" : "missing key");
    if (emptyValueFirst) ConfigKey()->WriteString(kTaskListDirValue, "").value();
    const DesktopTaskListDirectory desktop = LookupDesktopTaskListDirectory(registry(), programDir_);
    ASSERT_TRUE(desktop.status) << desktop.status.error().message;
    EXPECT_EQ(desktop.directory, programDir_);
    auto values = ConfigKey()->Values().value();
    // Exactly one value: the lookup writes its own directory and adds no defaults for other
    // settings.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, kTaskListDirValue);
    EXPECT_EQ(values[0].type, RegType::Sz);
    EXPECT_EQ(values[0].text, programDir_);
  }
  ConfigKey()->WriteString(kTaskListDirValue, "%DATA%", RegType::ExpandSz).value();
  EXPECT_EQ(LookupDesktopTaskListDirectory(registry(), programDir_).directory, "%DATA%");
}

// A malformed line anywhere in the hive, here under an unrelated key, keeps the whole
// configuration from being read: every lookup says so with the hive's file and line,
// none falls back to the program's directory, and the desktop may not save there.
TEST_F(ConfigLookupTest, AHiveThatDoesNotParseIsAnErrorForEveryLookup) {
  ConfigKey()->WriteString(kTaskListDirValue, "/srv/lists/").value();
  const std::string good = testing::ReadBytes(HiveFile());
  testing::WriteBytes(HiveFile(), good + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Unrelated]\n\"broken\"\n");
  const auto line = std::ranges::count(good, '\n') + 2;
  const std::string where = HiveFile().string() + " line " + std::to_string(line) + ": ";
  // The ASSERT returns from this lambda only, so one lookup that wrongly succeeds does not keep
  // the others from being checked.
  const auto expectNamesTheHive = [&](const platform::Status& failed, std::string_view what) {
    ASSERT_FALSE(failed) << what;
    EXPECT_EQ(failed.error().code, platform::errc::kRegistryCorrupt) << what;
    EXPECT_NE(failed.error().message.find("its registry hive is malformed: registry hive " + where), std::string::npos)
        << what << ": " << failed.error().message;
  };
  // Drops the value and keeps the error, so that results of different types can go through the
  // same check.
  const auto status = [](const auto& result) -> platform::Status {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  for (auto name : {kLogDirValue, kTaskListDirValue}) {
    expectNamesTheHive(status(ReadServiceDirectory(registry(), name, programDir_)), name);
    expectNamesTheHive(status(ReadConfigValue(registry(), name)), name);
  }
  expectNamesTheHive(status(ReadServiceWorkers(registry())), kWorkersValue);
  const DesktopTaskListDirectory desktop = LookupDesktopTaskListDirectory(registry(), programDir_);
  expectNamesTheHive(desktop.status, "desktop");
  // Set here, but not when the key merely cannot be opened, as the next test shows; a failed
  // status alone does not tell the two apart.
  EXPECT_TRUE(desktop.configurationUnreadable);
}

TEST_F(ConfigLookupTest, DesktopWithoutAccessKeepsItsDirectoryAndReportsTheValue) {
  // A hive that cannot be read or replaced (a directory where its file belongs) denies
  // the full-access open as a missing write permission would.
  std::filesystem::create_directories(HiveFile());
  const DesktopTaskListDirectory desktop = LookupDesktopTaskListDirectory(registry(), programDir_);
  ASSERT_FALSE(desktop.status);
  EXPECT_NE(desktop.status.error().message.find("task_manager_file_dir"), std::string::npos);
  EXPECT_EQ(desktop.directory, programDir_);
  EXPECT_FALSE(desktop.configurationUnreadable);
}
#endif

}  // namespace
}  // namespace velmora
