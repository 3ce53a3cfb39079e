// SPDX-License-Identifier: Apache-2.0
// The registry's size limits on real hive files in a temporary system root: keys and values
// beyond them are refused without touching the hive, hive files beyond them are corrupt
// at the offending line, and a hive at the limits loads, saves and loads again.
#include <fstream>
#include <string>

#include "platform/posix/hive_store.h"
#include "platform/posix/registry.h"
#include "temp_system_root.h"

namespace velmora::platform::posix {
namespace {

using HiveLimitsTest = TempSystemRoot;

constexpr RootKey kHklm = RootKey::LocalMachine;

// "a\a\...\a" with `depth` names of `length` characters each.
std::string DeepPath(std::size_t depth, std::size_t length = 1) {
  std::string path;
  for (std::size_t i = 0; i < depth; ++i) {
    if (i > 0) path += '\\';
    path += std::string(length, 'k');
  }
  return path;
}

void WriteHive(const std::filesystem::path& root, const std::string& text) {
  std::filesystem::create_directories(root / "registry");
  std::ofstream(HiveFile(kHklm), std::ios::binary | std::ios::trunc) << text;
}

TEST_F(HiveLimitsTest, KeysAtTheLimitsAreMadeAndKeysBeyondThemRefused) {
  ASSERT_TRUE(PosixRegistry().Open(kHklm, "SOFTWARE", RegAccess::AllAccess, true));
  const std::string before = ReadBytes(HiveFile(kHklm));

  for (const std::string& fits : {std::string(kMaxKeyNameLength, 'n'), DeepPath(kMaxKeyDepth),
                                  DeepPath(3, kMaxKeyNameLength) + "\\"}) {
    auto created = PosixRegistry().Open(kHklm, fits, RegAccess::AllAccess, true);
    ASSERT_TRUE(created) << fits.size() << ": " << created.error().message;
    EXPECT_TRUE(PosixRegistry().Open(kHklm, fits, RegAccess::Read, false)) << fits.size();
    ASSERT_TRUE(PosixRegistry().DeleteKey(kHklm, fits.substr(0, fits.find('\\'))));
  }
  EXPECT_EQ(ReadBytes(HiveFile(kHklm)), before);

  const std::pair<const char*, std::string> beyond[] = {
      {"a 256-character name", "SOFTWARE\\" + std::string(kMaxKeyNameLength + 1, 'n')},
      {"513 levels", DeepPath(kMaxKeyDepth + 1)},
      {"300,000 levels", DeepPath(300'000)},
      {"a 126 KB name", std::string(126 * 1024, 'n')},
  };
  for (const auto& [what, path] : beyond) {
    auto created = PosixRegistry().Open(kHklm, path, RegAccess::AllAccess, true);
    ASSERT_FALSE(created) << what;
    EXPECT_EQ(created.error().code, errc::kInvalidParameter) << what;
    EXPECT_LT(created.error().message.size(), 200u) << what << ": the message quotes the whole path";
    EXPECT_EQ(PosixRegistry().DeleteKey(kHklm, path).error().code, errc::kInvalidParameter) << what;
  }
  EXPECT_EQ(ReadBytes(HiveFile(kHklm)), before);
}

TEST_F(HiveLimitsTest, ValueNamesBeyondTheLimitAreRefused) {
  auto key = PosixRegistry().Open(kHklm, "SOFTWARE\\Velmora", RegAccess::AllAccess, true);
  ASSERT_TRUE(key) << key.error().message;
  const std::string longest(kMaxValueNameLength, 'v');
  ASSERT_TRUE((*key)->WriteString(longest, "fits"));
  ASSERT_TRUE((*key)->WriteDword("count", 1));
  const std::string before = ReadBytes(HiveFile(kHklm));

  const std::string tooLong(kMaxValueNameLength + 1, 'v');
  EXPECT_EQ((*key)->WriteString(tooLong, "x").error().code, errc::kInvalidParameter);
  EXPECT_EQ((*key)->WriteDword(tooLong, 1).error().code, errc::kInvalidParameter);
  EXPECT_EQ(ReadBytes(HiveFile(kHklm)), before);
  EXPECT_EQ((*key)->ReadString(longest).value(), "fits");
}

TEST_F(HiveLimitsTest, HiveFilesBeyondTheLimitsAreCorruptAtTheirLine) {
  const std::string header = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"a\"=\"b\"\n\n";
  struct Case {
    const char* what;
    std::string tail;  // after the five lines of `header`
    int line;
  };
  const Case cases[] = {
      // The hive that crashed every reader when its tree was destroyed recursively.
      {"300,000 levels", "[HKEY_LOCAL_MACHINE\\" + DeepPath(300'000) + "]\n", 6},
      {"513 levels", "[HKEY_LOCAL_MACHINE\\" + DeepPath(kMaxKeyDepth + 1) + "]\n", 6},
      {"a 256-character key name", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + std::string(256, 'n') + "]\n", 6},
      {"a 16,384-character value name",
       "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"" + std::string(kMaxValueNameLength + 1, 'v') + "\"=dword:00000001\n",
       7},
  };
  for (const auto& [what, tail, line] : cases) {
    WriteHive(root_, header + tail);
    auto hive = LoadHive(kHklm);
    ASSERT_FALSE(hive) << what;
    EXPECT_EQ(hive.error().code, 1009u) << what;
    EXPECT_NE(hive.error().message.find("HKEY_LOCAL_MACHINE.reg line " + std::to_string(line) + ": "),
              std::string::npos)
        << what << ": " << hive.error().message.substr(0, 300);
    EXPECT_LT(hive.error().message.size(), 400u) << what;
    EXPECT_FALSE(PosixRegistry().Open(kHklm, "SOFTWARE", RegAccess::Read, false)) << what;
  }
}

TEST_F(HiveLimitsTest, HiveAtTheLimitsLoadsAndSavesUnchanged) {
  // The deepest key there may be, its own name as long as a name may be, and a value with
  // the longest name in it.
  const std::string deepest = DeepPath(kMaxKeyDepth - 1) + "\\" + std::string(kMaxKeyNameLength, 'w');
  const std::string valueName(kMaxValueNameLength, 'v');
  ASSERT_TRUE(ModifyHive(kHklm, [&](HiveKey& hive) -> Status {
    auto path = SplitKeyPath(deepest);
    if (!path) return std::unexpected(path.error());
    CreateKey(hive, *path).SetValue(DwordValue(valueName, 7));
    return {};
  }));
  const std::string saved = ReadBytes(HiveFile(kHklm));

  auto key = PosixRegistry().Open(kHklm, deepest, RegAccess::AllAccess, false);
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ((*key)->ReadDword(valueName).value(), 7u);
  ASSERT_TRUE((*key)->WriteDword(valueName, 7));  // loads, changes nothing, writes again
  EXPECT_EQ(ReadBytes(HiveFile(kHklm)), saved);
  ASSERT_TRUE(PosixRegistry().DeleteKey(kHklm, "k"));
  EXPECT_EQ(PosixRegistry().Open(kHklm, deepest, RegAccess::Read, false).error().code, errc::kFileNotFound);
}

}  // namespace
}  // namespace velmora::platform::posix
