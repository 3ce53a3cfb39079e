// SPDX-License-Identifier: Apache-2.0
// Loading the seal key from its file: lookup order, line-end stripping, refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shared/seal_key.h"
#include "support/files.h"

namespace velmora {
namespace {

using namespace std::string_literals;
using testing::TempDir;

// Checks which file the seal key is loaded from, how its bytes become the key, and which files are
// refused. Tests write key files into a temporary directory and pass that directory's prefix as
// the program's own. The environment variable outranks the program directory and is shared by the
// whole process, so the fixture clears it before and after each test. Setting it to an empty value
// removes it, on Windows as on POSIX.
void SetKeyVariable(const std::string& value) {
#ifdef _WIN32
  _putenv_s(kSealKeyFileVariable, value.c_str());
#else
  if (value.empty()) unsetenv(kSealKeyFileVariable);
  else setenv(kSealKeyFileVariable, value.c_str(), 1);
#endif
}

class SealKeyTest : public ::testing::Test {
 protected:
  SealKeyTest() { SetKeyVariable(""); }
  ~SealKeyTest() override { SetKeyVariable(""); }

  // A key file as an administrator would leave it: readable by its owner only.
  std::string KeyFile(const std::string& name, std::string_view bytes) {
    const std::string path = dir_.File(name);
    testing::WriteBytes(path, bytes);
    // Replaces the mode with 0600, whatever the umask gave; on POSIX a key file that group or
    // others can read would be refused before its content mattered.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    return path;
  }

  TempDir dir_;
};

TEST_F(SealKeyTest, OneTrailingLineEndIsStripped) {
  // One "\n" or "\r\n" is removed and nothing else: a second line end, a lone "\r" and surrounding
  // spaces all belong to the key.
  const struct {
    std::string file;
    std::string key;
  } cases[] = {
      {"secret", "secret"},       {"secret\n", "secret"},        {"secret\r\n", "secret"},
      {"secret\n\n", "secret\n"}, {"secret\r", "secret\r"},      {"  spaced key  \n", "  spaced key  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto key = LoadSealKey(KeyFile("key", c.file), dir_.Prefix());
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_EQ(*key, c.key);
  }
}

TEST_F(SealKeyTest, UnusableKeysAreRefusedWithoutShowingThem) {
  // "\r\n" is a file with content, yet its key is empty once the line end is stripped. The s
  // suffix keeps the bytes after the zero; without it the string would end at "top", a usable key.
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {
      {"", "empty"}, {"\r\n", "empty"}, {"top\0secret\n"s, "zero byte"},
  };
  for (const auto& c : cases) {
    const std::string path = KeyFile("key", c.file);
    auto key = LoadSealKey(path, dir_.Prefix());
    ASSERT_FALSE(key);
    EXPECT_NE(key.error().message.find(path), std::string::npos) << key.error().message;
    EXPECT_NE(key.error().message.find(c.reason), std::string::npos) << key.error().message;
    // The message names the file and the reason but never the content; the zero-byte case is the
    // one whose file holds this word.
    EXPECT_EQ(key.error().message.find("secret"), std::string::npos) << key.error().message;
  }
  auto missing = LoadSealKey(dir_.File("no-such-key"), dir_.Prefix());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("no-such-key"), std::string::npos);
}

TEST_F(SealKeyTest, ExplicitFileThenVariableThenProgramDirectory) {
  // This file stays in place throughout, so each later source has to win over it rather than
  // merely be found.
  KeyFile(kSealKeyFileName, "beside the program");
  const std::string fromVariable = KeyFile("env.key", "from the variable");
  const std::string explicitFile = KeyFile("explicit.key", "explicit");

  EXPECT_EQ(SealKeyFilePath(std::nullopt, dir_.Prefix()), dir_.File(kSealKeyFileName));
  // value_or turns a failed load into an empty string, which then shows up as a mismatch.
  EXPECT_EQ(LoadSealKey(std::nullopt, dir_.Prefix()).value_or(""), "beside the program");
  SetKeyVariable(fromVariable);
  EXPECT_EQ(LoadSealKey(std::nullopt, dir_.Prefix()).value_or(""), "from the variable");
  EXPECT_EQ(LoadSealKey(explicitFile, dir_.Prefix()).value_or(""), "explicit");
}

#ifndef _WIN32
// A program in the directories the packages install the programs in finds the key where
// the package writes it, not beside itself; any other keeps its own directory. The
// variable still comes first.
TEST_F(SealKeyTest, AnInstalledProgramUsesTheInstalledKey) {
  for (const std::string installed : {"/usr/bin/", "/usr/sbin/"})
    EXPECT_EQ(SealKeyFilePath(std::nullopt, installed), "/etc/velmora/vl_seal.key") << installed;
  // The installed directories match exactly, not by prefix: neither the parent "/usr/" nor
  // "/usr/bin/sub/" counts.
  for (const std::string other : {"/usr/local/bin/", "/usr/", "/usr/bin/sub/", "/opt/velmora/"})
    EXPECT_EQ(SealKeyFilePath(std::nullopt, other), other + kSealKeyFileName) << other;
  const std::string fromVariable = KeyFile("env.key", "from the variable");
  SetKeyVariable(fromVariable);
  EXPECT_EQ(SealKeyFilePath(std::nullopt, "/usr/bin/"), fromVariable);
  // The lookup text shown to users has to name the same paths that the lookup uses.
  EXPECT_NE(SealKeyLookupText().find("/etc/velmora/vl_seal.key for a program installed in /usr/bin/ or /usr/sbin/"),
            std::string::npos)
      << SealKeyLookupText();
}

// Windows leaves the protection of the key file to its ACL; POSIX refuses loose modes.
TEST_F(SealKeyTest, KeyFileReadableByOthersIsRefused) {
  const std::string path = KeyFile("key", "secret");
  // Each bit is tried alone, giving modes 0440 and 0404, so either one is enough for a refusal.
  for (auto loose : {std::filesystem::perms::group_read, std::filesystem::perms::others_read}) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | loose);
    auto key = LoadSealKey(path, dir_.Prefix());
    ASSERT_FALSE(key);
    EXPECT_NE(key.error().message.find(path), std::string::npos) << key.error().message;
  }
}
#endif

}  // namespace
}  // namespace velmora
