// SPDX-License-Identifier: Apache-2.0
// velmora keygen in-process on both builds (under Wine the ACL call is the real one), and
// the key it writes used by seal and verify-seal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "cli_in_process.h"
#include "support/environment.h"
#include "support/files.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Makes seal keys with keygen and uses them with seal and verify-seal, so that both the form of a
// key file and its effect are checked. IsHexKey states the form: 64 hex digits and a line end, 65
// characters in all. The size is tested first, so back is not called on an empty text, and the
// cast keeps isxdigit defined for bytes above 127. The fixture supplies a file to seal but no key,
// so a test begins without one.
bool IsHexKey(const std::string& text) {
  return text.size() == 65 && text.back() == '\n' &&
         std::all_of(text.begin(), text.end() - 1, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

class KeygenCli : public ::testing::Test {
 protected:
  KeygenCli() { WriteBytes(file_, "sealed content"); }

  TempDir dir_;
  const std::string key_ = dir_.File("new.key");
  const std::string file_ = dir_.File("list.xml");
};

TEST_F(KeygenCli, WritesAPrivateHexKeyThatSealsAndVerifies) {
  const CliResult made = RunCli({"keygen", "-o", key_});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.err, "");
  const std::string key = ReadBytes(key_);
  EXPECT_TRUE(IsHexKey(key)) << key;
#ifndef _WIN32
  // Exact equality: any right for group or others fails the test, as does an execute bit for the
  // owner.
  EXPECT_EQ(fs::status(key_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_EQ(RunCli({"seal", "--key-file", key_, file_}).exitCode, 0);
  const CliResult verified = RunCli({"verify-seal", "--key-file", key_, file_});
  EXPECT_EQ(verified.out, file_ + ": match\n");
  EXPECT_EQ(verified.err, "");  // 64 characters: no short-key warning either

  // A second key is another key.
  const std::string second = dir_.File("second.key");
  ASSERT_EQ(RunCli({"keygen", "--output=" + second}).exitCode, 0);
  // Two runs have to give different keys, so a constant key would fail here even though its form
  // is right.
  EXPECT_NE(ReadBytes(second), key);
  EXPECT_TRUE(IsHexKey(ReadBytes(second)));
}

TEST_F(KeygenCli, AnExistingKeyIsReplacedOnlyWithForceAndThenSaysWhatThatCosts) {
  ASSERT_EQ(RunCli({"keygen", "-o", key_}).exitCode, 0);
  const std::string first = ReadBytes(key_);
  // Sealed with the first key, so that the check at the end can show what replacing the key does
  // to an existing seal.
  ASSERT_EQ(RunCli({"seal", "--key-file", key_, file_}).exitCode, 0);

  // Without --force the run ends with 1 and the key file keeps its bytes, which the comparison
  // with the first key confirms.
  const CliResult refused = RunCli({"keygen", "-o", key_});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find(key_ + " exists"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadBytes(key_), first);

  const CliResult forced = RunCli({"keygen", "-o", key_, "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_NE(forced.err.find("no longer verifies"), std::string::npos) << forced.err;
  EXPECT_NE(ReadBytes(key_), first);
  EXPECT_TRUE(IsHexKey(ReadBytes(key_)));
  // The file and its seal are untouched; the key alone has changed, and that suffices for a
  // mismatch. This is the cost that the message on stderr announced.
  EXPECT_EQ(RunCli({"verify-seal", "--key-file", key_, file_}).out, file_ + ": mismatch\n");
  // Nothing but the key is left in the directory: no staged file survives.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 3u);  // the key, the list and its seal
}

TEST_F(KeygenCli, UsageErrorsAndAnUnwritablePlace) {
  // An unexpected operand, an output option without a value, one with an empty value and an
  // unknown option are all wrong usage. The first element spells out its type because nested
  // braces alone would give the loop nothing to deduce from.
  for (const std::initializer_list<std::string> args : {std::initializer_list<std::string>{"keygen", "extra"},
                                                        {"keygen", "-o"}, {"keygen", "-o", ""}, {"keygen", "--bogus"}}) {
    const CliResult usage = RunCli(args);
    EXPECT_EQ(usage.exitCode, 64) << usage.err;
    EXPECT_TRUE(usage.err.starts_with("velmora keygen: ")) << usage.err;
  }
  // The command line is valid but the parent directory is missing. That gives 2, distinct from 64
  // for usage and 1 for an existing key, and the path is not created.
  const std::string nowhere = dir_.File("no such dir/new.key");
  const CliResult failed = RunCli({"keygen", "-o", nowhere});
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_NE(failed.err.find("no such dir"), std::string::npos) << failed.err;
  EXPECT_FALSE(fs::exists(nowhere));
}

#ifndef _WIN32
TEST_F(KeygenCli, WithoutOutputTheKeyGoesWhereTheProgramsLook) {
  // keygen and seal are both run without a path and must find the same file through this variable.
  // The final verify-seal names the key file outright, which proves that seal used this very key.
  const ScopedEnvironment variable("VELMORA_SEAL_KEY_FILE", key_);
  ASSERT_EQ(RunCli({"keygen"}).exitCode, 0);
  EXPECT_TRUE(IsHexKey(ReadBytes(key_)));
  EXPECT_EQ(RunCli({"seal", file_}).exitCode, 0);  // the same lookup finds it
  EXPECT_EQ(RunCli({"verify-seal", "--key-file", key_, file_}).exitCode, 0);
}
#endif

}  // namespace
}  // namespace velmora::testing
