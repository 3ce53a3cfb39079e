// SPDX-License-Identifier: Apache-2.0
// The registry backend against the real registry of the Wine prefix (or Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"
#include "test_support.h"

namespace velmora::platform {
namespace {

using win32::testing::RunningUnderWine;
using velmora::testing::TempDir;

// Checks the registry backend by writing through one key handle and reading back through another,
// below a base key of the current user. OpenKey joins a subpath to base_ and hands out the key or
// null, so tests assert on it before use. TearDown deletes the base with all that a test made. The
// save test also switches a privilege of the process token off and on again, because RegSaveKeyA
// depends on the token and not on the key handle.
class Win32RegistryTest : public ::testing::Test {
 protected:
  // The result is dropped: a test that failed before it made the base key leaves nothing to
  // delete, and that is no failure of its own.
  void TearDown() override { (void)platform_->registry->DeleteKey(RootKey::CurrentUser, base_); }

  std::unique_ptr<RegistryKey> OpenKey(const std::string& sub, RegAccess access, bool create) {
    // `sub` goes straight behind base_, so it is either empty, for the base key itself, or starts
    // with a backslash.
    auto key = platform_->registry->Open(RootKey::CurrentUser, base_ + sub, access, create);
    // An ASSERT would not compile in a function that returns a value, so a failure is recorded
    // here and null goes back to the caller.
    EXPECT_TRUE(key.has_value()) << key.error().message;
    return key ? std::move(*key) : nullptr;
  }

  std::unique_ptr<Platform> platform_ = CreatePlatform();
  const std::string base_ = win32::testing::UniqueName("Software\\VelmoraTests\\Registry");
};

TEST_F(Win32RegistryTest, CreatesKeysAndReadsBackEveryTypeVerbatim) {
  // One Open call makes the whole path, the missing parent "Nested" included.
  auto key = OpenKey("\\Nested\\Deeper", RegAccess::AllAccess, true);
  ASSERT_TRUE(key);
  // The trailing backslash must survive, as must the unexpanded variable in the next value.
  ASSERT_TRUE(key->WriteString("log_dir", "C:\\Logs\\"));
  ASSERT_TRUE(key->WriteString("expand", "%SystemRoot%\\x", RegType::ExpandSz));
  ASSERT_TRUE(key->WriteString("empty", ""));
  ASSERT_TRUE(key->WriteDword("count", 0xDEADBEEF));
  // The handle closes at the end of this statement; the key stays and is what SubKeys finds below.
  ASSERT_TRUE(OpenKey("\\Nested\\Deeper\\Child", RegAccess::AllAccess, true));

  auto reader = OpenKey("\\Nested\\Deeper", RegAccess::Read, false);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->ReadString("log_dir").value(), "C:\\Logs\\");
  EXPECT_EQ(reader->ReadString("expand").value(), "%SystemRoot%\\x");  // never expanded
  EXPECT_EQ(reader->ReadString("empty").value(), "");
  EXPECT_EQ(reader->ReadDword("count").value(), 0xDEADBEEFu);

  auto values = reader->Values();
  ASSERT_TRUE(values) << values.error().message;
  // Looks values up by name, since registry enumeration promises no order.
  auto find = [&](const std::string& name) {
    return std::find_if(values->begin(), values->end(), [&](const RegValue& v) { return v.name == name; });
  };
  // The four values written above; the subkey "Child" does not count as one.
  ASSERT_EQ(values->size(), 4u);
  EXPECT_EQ(find("expand")->type, RegType::ExpandSz);
  EXPECT_EQ(find("expand")->text, "%SystemRoot%\\x");
  EXPECT_EQ(find("count")->type, RegType::Dword);
  EXPECT_EQ(find("count")->dword, 0xDEADBEEFu);
  EXPECT_EQ(reader->SubKeys().value(), std::vector<std::string>{"Child"});

  // Overwriting changes type and data in place.
  ASSERT_TRUE(key->WriteDword("log_dir", 7));
  // The reader was opened before the change and still sees it: each read goes to the registry, not
  // to a copy taken at opening.
  EXPECT_EQ(reader->ReadDword("log_dir").value(), 7u);
  ASSERT_TRUE(key->DeleteValue("log_dir"));
  EXPECT_EQ(reader->ReadDword("log_dir").value(), std::nullopt);
}

TEST_F(Win32RegistryTest, MissingValuesAreEmptyAndWrongTypesAreErrors) {
  auto key = OpenKey("", RegAccess::AllAccess, true);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("text", "abc"));
  ASSERT_TRUE(key->WriteDword("number", 1));

  // The outer result is a success and the optional inside it is empty, which keeps "no such value"
  // apart from "could not read".
  EXPECT_EQ(key->ReadString("absent").value(), std::nullopt);
  EXPECT_EQ(key->ReadDword("absent").value(), std::nullopt);
  auto stringAsDword = key->ReadDword("text");
  ASSERT_FALSE(stringAsDword);
  EXPECT_EQ(stringAsDword.error().code, errc::kDatatypeMismatch);
  auto dwordAsString = key->ReadString("number");
  ASSERT_FALSE(dwordAsString);
  EXPECT_EQ(dwordAsString.error().code, errc::kDatatypeMismatch);
  EXPECT_NE(dwordAsString.error().message.find("number"), std::string::npos);
  // Dword is a valid RegType but not a type of text, so the argument itself is refused.
  EXPECT_EQ(key->WriteString("bad", "x", RegType::Dword).error().code, errc::kInvalidParameter);
}

TEST_F(Win32RegistryTest, ReadAccessRefusesEveryChange) {
  // Makes the base key and closes it at once; the Read open below creates nothing and needs it to
  // exist.
  ASSERT_TRUE(OpenKey("", RegAccess::AllAccess, true));
  auto reader = OpenKey("", RegAccess::Read, false);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->WriteString("v", "x").error().code, errc::kAccessDenied);
  EXPECT_EQ(reader->WriteDword("v", 1).error().code, errc::kAccessDenied);
  // "v" was never written, yet the answer is access denied and not "not found": the rights of the
  // handle are checked first.
  EXPECT_EQ(reader->DeleteValue("v").error().code, errc::kAccessDenied);
}

TEST_F(Win32RegistryTest, MissingKeysAreNotFoundAndDeleteRemovesTheSubtree) {
  Registry& registry = *platform_->registry;
  // Calls the registry directly, because OpenKey would record the expected failure as a test
  // failure.
  auto missing = registry.Open(RootKey::CurrentUser, base_ + "\\Absent", RegAccess::Read, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, errc::kFileNotFound);
  EXPECT_NE(missing.error().message.find("HKEY_CURRENT_USER\\" + base_ + "\\Absent"), std::string::npos);

  auto child = OpenKey("\\Tree\\Child", RegAccess::AllAccess, true);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->WriteString("v", "x"));
  // Windows keeps a deleted key until its last handle closes, so the child is closed before its
  // tree is deleted.
  child.reset();
  ASSERT_TRUE(registry.DeleteKey(RootKey::CurrentUser, base_ + "\\Tree"));
  EXPECT_EQ(registry.Open(RootKey::CurrentUser, base_ + "\\Tree", RegAccess::Read, false).error().code,
            errc::kFileNotFound);
  EXPECT_EQ(registry.DeleteKey(RootKey::CurrentUser, base_ + "\\Tree").error().code, errc::kFileNotFound);
  // An empty path would mean the whole of HKEY_CURRENT_USER.
  EXPECT_FALSE(registry.DeleteKey(RootKey::CurrentUser, ""));
}

// Sets SeBackupPrivilege off in the process token, the state a service starts in.
void DisableBackupPrivilege() {
  win32::OwnedHandle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.Receive()));
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeBackupPrivilege", &privileges.Privileges[0].Luid));
  // Attributes is still zero from the initializer, which disables the privilege but leaves it in
  // the token, so that Enable can switch it on again later.
  ASSERT_TRUE(AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr));
}

TEST_F(Win32RegistryTest, SavingAKeyNeedsTheBackupPrivilege) {
  TempDir dir;
  auto key = OpenKey("\\Saved", RegAccess::AllAccess, true);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("v", "x"));
  // A Read handle is enough for Save: the right to save comes from the privilege.
  auto reader = OpenKey("\\Saved", RegAccess::Read, false);
  ASSERT_TRUE(reader);
  const std::string file = dir.File("~registry.tmp");

  // The token belongs to the whole process and may have the privilege on already, so it is
  // switched off before the refusal is tested.
  DisableBackupPrivilege();
  auto refused = reader->Save(file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, errc::kPrivilegeNotHeld);
  EXPECT_FALSE(std::filesystem::exists(file)) << "a refused save leaves no file";

  ASSERT_TRUE(platform_->privileges->Enable("SeBackupPrivilege"));
  auto saved = reader->Save(file);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_GT(std::filesystem::file_size(file), 0u);

  // The file now exists, which RegSaveKeyA on Windows does not accept.
  auto again = reader->Save(file);
  if (RunningUnderWine()) {
    EXPECT_TRUE(again) << "Wine's RegSaveKeyA replaces an existing file";
  } else {
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, errc::kAlreadyExists);
  }
}

TEST(Win32PrivilegesTest, UnknownPrivilegeIsAnError) {
  auto platform = CreatePlatform();
  auto status = platform->privileges->Enable("SeNoSuchPrivilege");
  ASSERT_FALSE(status);
  // The Win32 error code comes through unchanged.
  EXPECT_EQ(status.error().code, static_cast<std::uint32_t>(ERROR_NO_SUCH_PRIVILEGE));
  EXPECT_NE(status.error().message.find("SeNoSuchPrivilege"), std::string::npos);
}

}  // namespace
}  // namespace velmora::platform
