// SPDX-License-Identifier: Apache-2.0
// velmora seal / verify-seal in-process on real files; the key lookup and one run of each
// through the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_in_process.h"
#include "support/files.h"
#ifndef _WIN32
#include "support/cli_runner.h"
#endif

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// RFC 2202 case 2: with the key "Jefe" this content seals to kSeal.
constexpr char kContent[] = "what do ya want for nothing?";
// Forty upper-case hexadecimal digits for the 20 bytes of an HMAC-SHA-1. The tests compare it with
// the entire seal file, so a trailing newline there would fail.
constexpr char kSeal[] = "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79";

// Starts each test with a usable key file and an unsealed content file in a temporary directory. A
// seal lives beside its file, under the full file name plus ".hmac". Exit codes grade the outcome:
// 0 for success, 1 or 2 for failures by kind, 64 for an unusable key or wrong usage.
class SealCliTest : public ::testing::Test {
 protected:
  SealCliTest() {
    // The newline must not count as part of the key: kSeal belongs to the four bytes "Jefe" alone.
    WriteBytes(key_, "Jefe\n");
    // On POSIX a key file that others may read is refused, and a usual umask would leave a new
    // file readable.
    fs::permissions(key_, fs::perms::owner_read | fs::perms::owner_write);
    WriteBytes(file_, kContent);
  }

  TempDir dir_;
  // Declared after dir_, which must exist before File() can be called on it.
  const std::string key_ = dir_.File("seal.key");
  const std::string file_ = dir_.File("list.xml");
};

TEST_F(SealCliTest, SealThenVerify) {
  const CliResult sealed = RunCli({"seal", "--key-file", key_, file_});
  EXPECT_EQ(sealed.exitCode, 0) << sealed.err;
  EXPECT_EQ(sealed.err, "");
  EXPECT_EQ(ReadBytes(file_ + ".hmac"), kSeal);

  // The option is joined with "=" here and given as two words above; both forms must work.
  const CliResult verified = RunCli({"verify-seal", "--key-file=" + key_, file_});
  EXPECT_EQ(verified.exitCode, 0);
  EXPECT_EQ(verified.out, file_ + ": match\n");
}

TEST_F(SealCliTest, VerifyReportsEachFileAndTheWorstOutcome) {
  const std::string noSeal = dir_.File("no-seal.xml");
  const std::string changed = dir_.File("changed.xml");
  WriteBytes(noSeal, kContent);
  WriteBytes(changed, kContent);
  // Writing the known seal by hand equals sealing file_, since its content and key are those of
  // the RFC case.
  WriteBytes(file_ + ".hmac", kSeal);
  // Sealed before its content is replaced, so the verdict is a mismatch. If this step failed, the
  // file would count as having no seal, hence the fatal check.
  ASSERT_EQ(RunCli({"seal", "--key-file", key_, changed}).exitCode, 0);
  WriteBytes(changed, "changed by hand");

  const CliResult unreadable = RunCli({"verify-seal", "--key-file", key_, file_, noSeal});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_EQ(unreadable.out, file_ + ": match\n" + noSeal + ": seal file missing\n");

  // The outcomes arrive as 1, 2, 0 and the exit code is 2, so it is the highest and neither the
  // first nor the last. The output lines keep the order of the arguments.
  const CliResult mismatch = RunCli({"verify-seal", "--key-file", key_, noSeal, changed, file_});
  EXPECT_EQ(mismatch.exitCode, 2);
  EXPECT_EQ(mismatch.out, noSeal + ": seal file missing\n" + changed + ": mismatch\n" + file_ + ": match\n");
}

// Each way a file can fail its seal, told apart on stdout; each failure also named on
// stderr with the file and the system's reason.
TEST_F(SealCliTest, VerifyTellsTheFourFailuresApart) {
  const std::string gone = dir_.File("gone.xml");
  WriteBytes(gone + ".hmac", kSeal);
  const std::string unsealed = dir_.File("unsealed.xml");
  WriteBytes(unsealed, kContent);
  const std::string longSeal = dir_.File("long-seal.xml");
  WriteBytes(longSeal, kContent);
  // 40 digits plus CR and LF make the 42 bytes named in the verdict: a line end is not trimmed
  // from a seal, unlike from a key.
  WriteBytes(longSeal + ".hmac", std::string(kSeal) + "\r\n");
  const std::string changed = dir_.File("changed.xml");
  WriteBytes(changed, "changed by hand");
  WriteBytes(changed + ".hmac", kSeal);
  ASSERT_EQ(RunCli({"seal", "--key-file", key_, file_}).exitCode, 0);

  // Trouble with the seal file itself, absent or of the wrong length, gives 1. An absent or
  // altered content file gives 2.
  const struct {
    std::string file;
    std::string verdict;
    int exitCode;
    std::string named;  // what the message on stderr names
  } cases[] = {
      {file_, "match", 0, ""},
      {gone, "file missing", 2, gone},
      {unsealed, "seal file missing", 1, unsealed + ".hmac"},
      {longSeal, "seal file malformed (42 bytes, not 40)", 1, longSeal + ".hmac"},
      {changed, "mismatch", 2, changed},
  };
  for (const auto& c : cases) {
    const CliResult r = RunCli({"verify-seal", "--key-file", key_, c.file});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.verdict;
    EXPECT_EQ(r.out, c.file + ": " + c.verdict + "\n");
    // A match leaves stderr empty. The checks below would not suit this row, since they expect one
    // line of message.
    if (c.named.empty()) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
#ifndef _WIN32
    // Both "missing" verdicts come from a file that does not exist, so the system has a reason to
    // quote. The wording is that of POSIX systems.
    if (c.verdict.ends_with("missing")) {
      EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    }
#endif
  }
}

TEST_F(SealCliTest, SealFailuresAreNamedAndSetTheExitCode) {
  const std::string missing = dir_.File("missing.xml");
  const std::string blocked = dir_.File("blocked.xml");
  WriteBytes(blocked, kContent);
  fs::create_directory(blocked + ".hmac");  // a seal file cannot replace a directory

  // The absent file comes first, so the seal of file_ proves that a failure does not end the run.
  const CliResult notComputed = RunCli({"seal", "--key-file", key_, missing, file_});
  EXPECT_EQ(notComputed.exitCode, 1);
  EXPECT_NE(notComputed.err.find(missing), std::string::npos) << notComputed.err;
  EXPECT_EQ(ReadBytes(file_ + ".hmac"), kSeal);  // the other file is still sealed
  EXPECT_FALSE(fs::exists(missing + ".hmac"));

  // A file that cannot be read counts 1 and a seal that cannot be written counts 2; together they
  // give 2. The message names the seal file, not the content file.
  const CliResult notWritten = RunCli({"seal", "--key-file", key_, missing, blocked});
  EXPECT_EQ(notWritten.exitCode, 2);
  EXPECT_NE(notWritten.err.find(blocked + ".hmac"), std::string::npos) << notWritten.err;
}

#ifndef _WIN32
// The RFC key is four bytes: usable, with one warning per run however often it is loaded.
TEST_F(SealCliTest, AShortKeyWarnsOncePerRun) {
  const std::string other = dir_.File("other.xml");
  WriteBytes(other, kContent);
  // Two files are sealed with one key, and stderr is compared as a whole, so a second warning
  // would fail the test. The length given is 4 although the file holds five bytes, because the
  // newline is left out.
  const RunResult sealed = RunVelmora({"seal", "--key-file", key_, file_, other});
  EXPECT_EQ(sealed.exitCode, 0);
  EXPECT_EQ(ReadBytes(file_ + ".hmac"), kSeal);
  EXPECT_EQ(sealed.err, "warning: the seal key in " + key_ +
                            " is 4 bytes long, shorter than 16; a new one is made with: velmora keygen --force\n");
  const std::string longKey = dir_.File("long.key");
  // Exactly 16 bytes, the smallest length without a warning.
  WriteBytes(longKey, "sixteen bytes ok");
  fs::permissions(longKey, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(RunVelmora({"seal", "--key-file", longKey, file_}).err, "");
}

TEST_F(SealCliTest, KeyFromTheVariableOrBesideTheProgram) {
  const RunResult fromVariable =
      RunVelmora({"seal", file_}, "VELMORA_SEAL_KEY_FILE=" + ShellQuote(key_) + " ");
  EXPECT_EQ(fromVariable.exitCode, 0) << fromVariable.err;
  EXPECT_EQ(ReadBytes(file_ + ".hmac"), kSeal);

  // A copy of the program with vl_seal.key in its own directory.
  const std::string program = dir_.File("velmora");
  // copy_file carries over the permissions as well: the program stays executable, and the key
  // copied next stays readable by its owner only.
  fs::copy_file(VELMORA_CLI_PATH, program);
  fs::copy_file(key_, dir_.File("vl_seal.key"));
  // Removes the seal made above, so that the one checked at the end can only come from the copied
  // program.
  fs::remove(file_ + ".hmac");
  // env -u drops an inherited variable, leaving the key beside the program as the one to find. Run
  // is qualified because inside a fixture the plain name would find the Run member of GoogleTest's
  // own Test class.
  const RunResult beside = testing::Run(program, {"verify-seal", file_}, "env -u VELMORA_SEAL_KEY_FILE ");
  EXPECT_EQ(beside.exitCode, 1);  // unreadable: no seal yet
  ASSERT_EQ(testing::Run(program, {"seal", file_}, "env -u VELMORA_SEAL_KEY_FILE ").exitCode, 0);
  EXPECT_EQ(ReadBytes(file_ + ".hmac"), kSeal);
}

TEST_F(SealCliTest, TheRealBinarySealsAndVerifies) {
  const RunResult sealed = RunVelmora({"seal", "--key-file", key_, file_});
  EXPECT_EQ(sealed.exitCode, 0) << sealed.err;
  EXPECT_EQ(ReadBytes(file_ + ".hmac"), kSeal);
  const RunResult verified = RunVelmora({"verify-seal", "--key-file", key_, file_});
  EXPECT_EQ(verified.exitCode, 0);
  EXPECT_EQ(verified.out, file_ + ": match\n");
  // The seal of the old content stays in place, which makes this a mismatch (2) and not a missing
  // seal (1).
  WriteBytes(file_, "changed");
  EXPECT_EQ(RunVelmora({"verify-seal", "--key-file", key_, file_}).exitCode, 2);
  EXPECT_EQ(RunVelmora({"seal", "--key-file"}).exitCode, 64);
}
#endif

TEST_F(SealCliTest, UnusableKeyOrUsageExits64WithOneLine) {
  const std::string zeroKey = dir_.File("zero.key");
  // The length is given because a plain string literal would end at the zero byte and store just
  // "top". Counted are 3 + 1 + 6 = 10 bytes.
  WriteBytes(zeroKey, std::string("top\0secret", 10));
  // Owner-only, so that the zero byte and not the file mode is what gets this key refused.
  fs::permissions(zeroKey, fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> unusable = {zeroKey, dir_.File("absent.key")};
#ifndef _WIN32
  // Windows leaves a key file's protection to its ACL.
  const std::string looseKey = dir_.File("loose.key");
  WriteBytes(looseKey, "secret");
  fs::permissions(looseKey, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  unusable.push_back(looseKey);
#endif

  for (const std::string command : {"seal", "verify-seal"}) {
    for (const std::string& key : unusable) {
      const CliResult refused = RunCli({command, "--key-file", key, file_});
      EXPECT_EQ(refused.exitCode, 64) << command << " " << key;
      EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
      EXPECT_NE(refused.err.find(key), std::string::npos) << refused.err;
      // The message has to name the key file without quoting it; both keys that exist contain this
      // word.
      EXPECT_EQ(refused.err.find("secret"), std::string::npos) << refused.err;
      EXPECT_EQ(refused.out, "");
    }
    // Built inside the loop because the rows use command. The arrays behind the initializer lists
    // live as long as this table, so args must not be kept beyond it.
    const struct {
      std::initializer_list<std::string> args;
      std::string reason;
    } usageErrors[] = {
        {{command, "--key-file", key_}, "missing operand"},
        {{command, "--bogus", file_}, "unknown option '--bogus'"},
        {{command, file_, "--key-file"}, "--key-file needs a file"},
    };
    for (const auto& c : usageErrors) {
      const CliResult usage = RunCli(c.args);
      EXPECT_EQ(usage.exitCode, 64) << c.reason;
      EXPECT_EQ(usage.err, "velmora " + command + ": " + c.reason + " (see 'velmora " + command + " --help')\n");
    }
    const CliResult help = RunCli({command, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: velmora " + command), std::string::npos);
  }
  // Covers all runs above, the refused seal commands included: none may leave a seal behind.
  EXPECT_FALSE(fs::exists(file_ + ".hmac"));
}

}  // namespace
}  // namespace velmora::testing
