// SPDX-License-Identifier: Apache-2.0
// Saving a key: the backup privilege, the 512-byte header and the deterministic body.
#include <cstdlib>

#include "platform/posix/hive_store.h"
#include "platform/posix/privileges.h"
#include "platform/posix/registry.h"
#include "platform/paths.h"
#include "temp_system_root.h"

namespace velmora::platform::posix {
namespace {

// Checks when a key may be saved and which bytes end up in the file, using a hive of its own under
// the temporary root. SetUp builds SOFTWARE\Watched\Sub with two values and SOFTWARE\Neighbour
// beside it; the tests then open a key, save it below root_ and compare what ReadBytes returns. A
// saved file is cut at kSavedKeyHeaderSize: the part before differs from save to save, the part
// after follows the key's contents. The backup privilege belongs to the process and outlives a
// test, so the tests that save enable it themselves and the refusal test has to allow for it being
// on.
class SaveKeyTest : public TempSystemRoot {
 protected:
  void SetUp() override {
    TempSystemRoot::SetUp();
    // Creating Sub creates its parent Watched as well, which is the key the tests save. The base
    // SetUp has to come first, since it names the root that holds the hive.
    auto key = registry_.Open(RootKey::LocalMachine, "SOFTWARE\\Watched\\Sub", RegAccess::AllAccess, true);
    ASSERT_TRUE(key);
    ASSERT_TRUE((*key)->WriteString("path", "C:\\data"));
    ASSERT_TRUE((*key)->WriteDword("n", 7));
    ASSERT_TRUE(registry_.Open(RootKey::LocalMachine, "SOFTWARE\\Neighbour", RegAccess::AllAccess, true));
  }

  // Opens an existing key. Passing false for create makes a misspelt path a reported failure
  // instead of a new, empty key.
  std::unique_ptr<RegistryKey> Open(std::string_view subKey, RegAccess access = RegAccess::Read) {
    auto key = registry_.Open(RootKey::LocalMachine, subKey, access, false);
    EXPECT_TRUE(key);
    return key ? std::move(*key) : nullptr;
  }

  // Saves SOFTWARE\Watched to a new file and returns the file's bytes.
  std::string Save(const std::string& fileName) {
    // Saving refuses a file that exists, so each call within a test needs a name of its own, such
    // as "first" and "second".
    const std::string file = (root_ / fileName).string();
    auto saved = Open("SOFTWARE\\Watched")->Save(file);
    EXPECT_TRUE(saved) << saved.error().message;
    return ReadBytes(file);
  }

  // Constructed before SetUp names the temporary root, so the tests depend on the root being
  // looked up when a key is opened.
  PosixRegistry registry_;
};

TEST_F(SaveKeyTest, RefusedWithoutTheBackupPrivilege) {
  // The privilege stays on once enabled, and test order decides whether that has happened. The
  // filtered child process runs just this test, finds the privilege off and takes the path below
  // instead of starting a further process.
  if (PrivilegeEnabled("SeBackupPrivilege")) {
    // Another test of this process enabled it: check in a fresh process.
    const std::string command = "'" + ModuleFileName() +
                                "' --gtest_filter=SaveKeyTest.RefusedWithoutTheBackupPrivilege >/dev/null";
    // Zero means that the shell found the program and that its one test passed; a failed
    // expectation there gives a nonzero exit status here.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return;
  }
  const std::string file = (root_ / "snapshot").string();
  EXPECT_EQ(Open("SOFTWARE\\Watched")->Save(file).error().code, errc::kPrivilegeNotHeld);
  // A refusal must come before the file is created. The successful save below uses the same path
  // and would otherwise meet an existing file.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(PosixPrivileges().Enable("SeNoSuchPrivilege").error().code, 1313u);
  ASSERT_TRUE(PosixPrivileges().Enable("SeBackupPrivilege"));
  EXPECT_TRUE(Open("SOFTWARE\\Watched")->Save(file));
}

TEST_F(SaveKeyTest, HeaderChangesEverySaveAndBodyExactlyWhenTheKeyChanges) {
  ASSERT_TRUE(PosixPrivileges().Enable("SeBackupPrivilege"));
  const std::string first = Save("first");
  const std::string second = Save("second");
  // Guards the substr calls below, which throw when a file is shorter than the header, and rules
  // out two empty bodies comparing equal.
  ASSERT_GT(first.size(), kSavedKeyHeaderSize);
  // Because the headers differ, comparing whole files would report a change after every save; the
  // comparisons that follow use the body alone.
  EXPECT_NE(first.substr(0, kSavedKeyHeaderSize), second.substr(0, kSavedKeyHeaderSize));
  const auto body = [](const std::string& saved) { return saved.substr(kSavedKeyHeaderSize); };
  EXPECT_EQ(body(first), body(second));
  // The same key named in another case: the same dump.
  const std::string otherCase = (root_ / "other case").string();
  // The path differs in case and ends in a backslash, yet the body is the same: its heading takes
  // the stored spelling, not the one the caller typed.
  ASSERT_TRUE(Open("software\\WATCHED\\")->Save(otherCase));
  EXPECT_EQ(body(ReadBytes(otherCase)), body(first));
  EXPECT_TRUE(body(first).starts_with("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Watched]\n")) << body(first);
  EXPECT_NE(body(first).find("\"path\"=\"C:\\\\data\""), std::string::npos) << body(first);

  // Outside the subtree: no change.
  ASSERT_TRUE(Open("SOFTWARE\\Neighbour", RegAccess::AllAccess)->WriteDword("x", 1));
  EXPECT_EQ(body(Save("neighbour")), body(first));
  // Deep inside it: a change, and the same body again once the value is back.
  ASSERT_TRUE(Open("SOFTWARE\\Watched\\Sub", RegAccess::AllAccess)->WriteDword("n", 8));
  EXPECT_NE(body(Save("changed")), body(first));
  ASSERT_TRUE(Open("SOFTWARE\\Watched\\Sub", RegAccess::AllAccess)->WriteDword("n", 7));
  // Going from 7 to 8 and back to 7 gives the first body again, so the body carries no trace of
  // write times or of the number of writes.
  EXPECT_EQ(body(Save("restored")), body(first));
  // A key without values still changes the body, because each key contributes its own heading
  // line.
  ASSERT_TRUE(registry_.Open(RootKey::LocalMachine, "SOFTWARE\\Watched\\Sub\\New", RegAccess::AllAccess, true));
  EXPECT_NE(body(Save("new subkey")), body(first));
}

// The dump after the header is what stored registry-key checksums were computed over, so
// its bytes are fixed: every value form, escapes, hex wrapping, sub-keys in case-blind
// order, rewritten values in their first place and spelling, a value removed from the
// middle and one appended after it.
TEST_F(SaveKeyTest, DumpKeepsItsBytes) {
  ASSERT_TRUE(PosixPrivileges().Enable("SeBackupPrivilege"));
  auto key = registry_.Open(RootKey::LocalMachine, "SOFTWARE\\Dumped", RegAccess::AllAccess, true);
  ASSERT_TRUE(key);
  RegistryKey& dumped = **key;
  ASSERT_TRUE(dumped.WriteString("", "default \"quoted\" \\ text"));
  ASSERT_TRUE(dumped.WriteString("Quote\"And\\Slash", "x"));
  // The length is explicit because of the embedded NUL: 3 + 2 + 5 + 1 + 4 = 15 characters, where a
  // plain literal would end after 10. The dump shows 16 bytes, the last being the terminator.
  ASSERT_TRUE(dumped.WriteString("lines", std::string("two\r\nlines\0zero", 15)));
  ASSERT_TRUE(dumped.WriteString("gone", "removed below"));
  // 40 + 12 characters and a terminator make 53 bytes. The dump splits them 21, 25 and 7: the
  // first line has less room because it also holds the name and the hex(2) prefix.
  ASSERT_TRUE(dumped.WriteString("long", std::string(40, 'x') + "%SystemRoot%", RegType::ExpandSz));
  ASSERT_TRUE(dumped.WriteDword("Count", 0xdeadbeef));
  // Names match without regard to case, so this replaces 0xdeadbeef in the existing value. The
  // dump has one line, spelt "Count", with 00000007.
  ASSERT_TRUE(dumped.WriteDword("COUNT", 7));
  ASSERT_TRUE(dumped.DeleteValue("GONE"));
  ASSERT_TRUE(dumped.WriteString("after", "appended"));
  // Created out of order on purpose; the dump lists Alpha, beta, gamma. Alpha is made on the way
  // to Inner and gets a heading of its own.
  for (const char* sub : {"gamma", "Alpha\\Inner", "beta"})
    ASSERT_TRUE(registry_.Open(RootKey::LocalMachine, std::string("SOFTWARE\\Dumped\\") + sub,
                               RegAccess::AllAccess, true));
  ASSERT_TRUE(Open("SOFTWARE\\Dumped\\Alpha\\Inner", RegAccess::AllAccess)->WriteDword("deep", 1));

  const std::string dump =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dumped]\n"
      "@=\"default \\\"quoted\\\" \\\\ text\"\n"
      "\"Quote\\\"And\\\\Slash\"=\"x\"\n"
      "\"lines\"=hex(1):74,77,6f,0d,0a,6c,69,6e,65,73,00,7a,65,72,6f,00\n"
      "\"long\"=hex(2):78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,\\\n"
      "  78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,25,53,79,73,74,65,\\\n"
      "  6d,52,6f,6f,74,25,00\n"
      "\"Count\"=dword:00000007\n"
      "\"after\"=\"appended\"\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dumped\\Alpha]\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dumped\\Alpha\\Inner]\n"
      "\"deep\"=dword:00000001\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dumped\\beta]\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dumped\\gamma]\n"
      "\n";
  const std::string file = (root_ / "dump").string();
  ASSERT_TRUE(Open("SOFTWARE\\Dumped")->Save(file));
  EXPECT_EQ(ReadBytes(file).substr(kSavedKeyHeaderSize), dump);
  // The hive file around it keeps its bytes as well.
  EXPECT_EQ(ReadBytes(HiveFile(RootKey::LocalMachine)),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n" + dump +
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Neighbour]\n"
                "\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Watched]\n"
                "\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Watched\\Sub]\n"
                "\"path\"=\"C:\\\\data\"\n"
                "\"n\"=dword:00000007\n"
                "\n");
}

TEST_F(SaveKeyTest, NeverOverwritesAFile) {
  ASSERT_TRUE(PosixPrivileges().Enable("SeBackupPrivilege"));
  const std::string file = (root_ / "existing").string();
  // The temporary stream closes at the end of this statement, so "old" is in the file before Save
  // looks at it.
  std::ofstream(file) << "old";
  EXPECT_EQ(Open("SOFTWARE\\Watched")->Save(file).error().code, errc::kAlreadyExists);
  EXPECT_EQ(ReadBytes(file), "old");
  // A missing directory is reported with its own code and is not created on the way.
  EXPECT_EQ(Open("SOFTWARE\\Watched")->Save((root_ / "no-dir" / "f").string()).error().code,
            errc::kPathNotFound);
}

}  // namespace
}  // namespace velmora::platform::posix
