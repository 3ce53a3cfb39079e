// SPDX-License-Identifier: Apache-2.0
// velmora hash: the command in-process on real files, and the real binary once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_in_process.h"
#include "platform/stdio_file.h"
#include "support/environment.h"
#include "support/files.h"
#ifndef _WIN32
#include "support/cli_runner.h"
#endif

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Hashes a nine-byte file, and a stream with the same bytes, through the hash command and compares
// stdout, stderr and exit code. A result line is the checksum text, a tab, the name as given and a
// line end. Three outcomes are told apart: 0 when all was hashed, 1 when a file could not be read
// though the others still print, and 64 for a usage error, which prints nothing on stdout. On
// POSIX the last two tests repeat the main cases with the real binary, to cover its real standard
// input and process status.
class HashCli : public ::testing::Test {
 protected:
  HashCli() { WriteBytes(digits_, "123456789"); }

  // Must stay declared before digits_: members are initialised in the order of declaration, and
  // digits_ takes its path from this one.
  TempDir dir_;
  const std::string digits_ = dir_.File("digits");
};

TEST_F(HashCli, SlotNumberAndNameGiveTheStoredText) {
  // Slot 0 and the name crc16 have to select the same algorithm, so one expected text serves both.
  for (const char* alg : {"0", "crc16"}) {
    const CliResult r = RunCli({"hash", "-a", alg, digits_});
    EXPECT_EQ(r.exitCode, 0) << alg;
    EXPECT_EQ(r.out, "0xB4C8\t" + digits_ + "\n") << alg;
  }
  // A digest text keeps its blank padding: MD5 of "123456789" holds bytes 0x0B.
  const CliResult md5 = RunCli({"hash", "-a", "md5", digits_, digits_});
  EXPECT_EQ(md5.exitCode, 0);
  // Each byte is printed two wide and padded with a blank, not a zero. The last byte 0x0B
  // therefore follows 4D after two blanks, one the separator and one the padding. The same file
  // given twice is hashed and printed twice.
  const std::string line = "0 25 F9 E7 94 32 3B 45 38 85 F5 18 1F 1B 62 4D  B\t" + digits_ + "\n";
  EXPECT_EQ(md5.out, line + line);
}

TEST_F(HashCli, EverySpellingOfTheAlgorithmAndTheEndOfOptions) {
  // A file whose name is the option itself, with the same content as digits_, so that the same
  // checksum is expected for it.
  const std::string dashName = dir_.File("-a");
  WriteBytes(dashName, "123456789");
  // Each row asks for the same hash of the same file; they differ in joined or separate values,
  // short or long option, an option after the FILE, and the end-of-options mark.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"hash", "-a=crc16", digits_}, {"hash", "--algorithm", "crc16", digits_},
        {"hash", "--algorithm=crc16", digits_}, {"hash", digits_, "-a", "crc16"},
        {"hash", "-a", "0", "--", digits_}}) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << args[1] << r.err;
    EXPECT_EQ(r.out, "0xB4C8\t" + digits_ + "\n") << args[1];
  }
  // After "--" even a name like an option is a FILE.
  CliResult dashed;
  {
    // Running inside the temporary directory lets the file be named by the bare word -a. The
    // second "--" is a FILE as well; none of that name exists, hence exit code 1 and its message
    // beside the good result for -a.
    const WorkingDirectory cwd(dir_.path());
    dashed = RunCli({"hash", "-a", "0", "--", "-a", "--"});
  }
  EXPECT_EQ(dashed.exitCode, 1);
  EXPECT_EQ(dashed.out, "0xB4C8\t-a\n");
  EXPECT_NE(dashed.err.find("--: no such file"), std::string::npos) << dashed.err;
}

TEST_F(HashCli, UnopenableFileIsNamedAndTheOthersStillHashed) {
  const std::string missing = dir_.File("missing");
  // The good file comes last on purpose: its line can appear only if the run went on past both the
  // missing file and the directory.
  const CliResult r = RunCli({"hash", "-a", "fcs16", missing, dir_.path().string(), digits_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "0x906E\t" + digits_ + "\n");
  EXPECT_NE(r.err.find(missing + ": no such file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(dir_.path().string() + ": is a directory"), std::string::npos) << r.err;
}

TEST_F(HashCli, UsageErrorsExit64WithAReason) {
  struct Case {
    std::initializer_list<std::string> args;
    const char* reason;
  };
  // The number 16 is one past the last slot, as the help gives the range 0..15. An option without
  // its value is named in the spelling that was used, -a or --algorithm.
  const Case cases[] = {
      {{"hash", digits_}, "-a ALG is required"},
      {{"hash", "-a", "16", digits_}, "unknown algorithm '16'"},
      {{"hash", "-a", "sha3", digits_}, "unknown algorithm 'sha3'"},
      {{"hash", "-a", "md5"}, "no FILE given"},
      {{"hash", "-a"}, "-a needs an algorithm"},
      {{"hash", "--algorithm"}, "--algorithm needs an algorithm"},
      {{"hash", "--bogus", "-a", "md5", digits_}, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.exitCode, 64) << c.reason;
    EXPECT_TRUE(r.out.empty()) << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // The message must be complete, prefix and hint included, and the only thing on stderr; the
    // search before it merely gives a clearer failure.
    EXPECT_EQ(r.err, std::string("velmora hash: ") + c.reason + " (see 'velmora hash --help')\n");
  }
  // Help that was asked for is a result, not an error: it goes to stdout and leaves stderr empty.
  for (const char* help : {"--help", "-h"}) {
    const CliResult shown = RunCli({"hash", help});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_NE(shown.out.find("usage: velmora hash -a ALG"), std::string::npos);
    // The algorithm names come from the slot table, every one of them.
    for (const char* name : {"crc16", "gost", "haval", "fcs32", "bytes", "none", "0..15"})
      EXPECT_NE(shown.out.find(name), std::string::npos) << name;
    EXPECT_EQ(shown.err, "");
  }
}

TEST_F(HashCli, DashIsStandardInputAndNamesTakeAnyCase) {
  const FilePtr in(std::tmpfile());
  ASSERT_TRUE(in);
  ASSERT_GE(std::fputs("123456789", in.get()), 0);
  // After writing, the stream stands at its end. Without going back to the start the command would
  // read no bytes, and C requires a repositioning between writing and reading anyway.
  std::rewind(in.get());
  const CliResult r = RunCli({"hash", "-a", "CRC16", "-", digits_}, in.get());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "0xB4C8\t-\n0xB4C8\t" + digits_ + "\n");
  for (const char* alg : {"Md5", "SHA256", "fcs16"}) EXPECT_EQ(RunCli({"hash", "-a", alg, digits_}).exitCode, 0) << alg;

  // Here no stream is passed to RunCli, so "-" has nothing to read. That counts as a file that
  // failed, exit code 1, and not as wrong usage.
  const CliResult noInput = RunCli({"hash", "-a", "crc16", "-"});
  EXPECT_EQ(noInput.exitCode, 1);
  EXPECT_EQ(noInput.err, "velmora hash: -: no standard input\n");
}

#ifndef _WIN32
// As sha256sum writes them: the escapes \\ and \n, and a backslash before the line.
TEST_F(HashCli, NamesWithABackslashOrALineEndAreEscaped) {
  // The literals are themselves escaped: the third name is "both", one backslash and a line end,
  // and it must be printed as "both", two backslashes, one more backslash and the letter n.
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {{"back\\slash", "back\\\\slash"}, {"new\nline", "new\\nline"}, {"both\\\n", "both\\\\\\n"}};
  for (const auto& c : cases) {
    const std::string file = dir_.File(c.name);
    WriteBytes(file, "123456789");
    const CliResult r = RunCli({"hash", "-a", "crc16", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The extra backslash stands before the checksum and marks the line as one with an escaped
    // name. The last check below shows that a plain name gets no such mark.
    EXPECT_EQ(r.out, "\\0xB4C8\t" + dir_.Prefix() + c.shown + "\n") << c.name;
  }
  EXPECT_EQ(RunCli({"hash", "-a", "crc16", digits_}).out, "0xB4C8\t" + digits_ + "\n");  // nothing to escape
}

TEST_F(HashCli, TheRealBinaryHashesItsStandardInput) {
  // Run through a shell so that "<" connects the file to the standard input of the process. Both
  // paths are quoted, since they become part of a shell command.
  const RunResult piped =
      testing::Run("/bin/sh", {"-c", ShellQuote(VELMORA_CLI_PATH) + " hash -a crc16 - < " + ShellQuote(digits_)});
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, "0xB4C8\t-\n");
}

TEST_F(HashCli, TheRealBinaryPrintsTheSameBytesAndExitCodes) {
  // The expected line is the same as in the in-process MD5 test above; here it has passed through
  // a real stdout, and the codes 0, 1 and 64 through a real process status.
  const RunResult ok = RunVelmora({"hash", "-a", "md5", digits_});
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.out, "0 25 F9 E7 94 32 3B 45 38 85 F5 18 1F 1B 62 4D  B\t" + digits_ + "\n");
  const RunResult missing = RunVelmora({"hash", "-a", "md5", dir_.File("missing")});
  EXPECT_EQ(missing.exitCode, 1);
  const RunResult usage = RunVelmora({"hash", "-a"});
  EXPECT_EQ(usage.exitCode, 64);
  EXPECT_EQ(usage.err, "velmora hash: -a needs an algorithm (see 'velmora hash --help')\n");
}
#endif

}  // namespace
}  // namespace velmora::testing
