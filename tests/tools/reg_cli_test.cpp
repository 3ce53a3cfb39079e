// SPDX-License-Identifier: Apache-2.0
// velmora reg in-process over the platform's registry (the emulated hives of a temporary
// system root on POSIX, the registry of the test's own Wine prefix on Windows), read
// back through the registry library as the service reads it; and the real binary once.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli_in_process.h"
#include "platform/ascii.h"
#include "platform/platform.h"
#include "support/files.h"
#ifndef _WIN32
#include "support/cli_runner.h"
#include "support/environment.h"
#endif

namespace velmora::testing {
namespace {

// Runs velmora reg through RunCli and compares exit codes, stdout and stderr with exact
// expectations, then opens the written key through the platform's registry to confirm what was
// stored. The RegCliTest fixture supplies the base key, builds paths below it and deletes it
// afterwards. On POSIX the tests depend on an environment variable that must stay set while
// commands run. Exit codes separate success (0), a request that could not be met (1) and a
// malformed command line (64).
constexpr char kDone[] = "The operation completed successfully.\n";
// Compared with the whole of stderr, for an absent key and an absent value alike.
constexpr char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.\n";

// A key below SOFTWARE that no other test uses: on Windows the registry is shared by
// every test in the prefix, so each fixture works below a fresh key and deletes it.
std::string FreshBase() {
#ifdef _WIN32
  // A counter would start at the same number in separate test processes sharing the prefix, so the
  // name is drawn at random.
  std::random_device random;
  return "SOFTWARE\\VelmoraCliTest" + std::to_string(random());
#else
  // The temporary system root already keeps fixtures apart. The destructor compares with this
  // exact string to know there is nothing to delete, so the two must change together.
  return "SOFTWARE";
#endif
}

class RegCliTest : public ::testing::Test {
 protected:
  // Runs while the members still exist: base_ is needed for the name of the key to delete.
  ~RegCliTest() override {
    auto platform = platform::CreatePlatform();
    // Which root a test wrote to is not recorded, so deletion is tried under both. A failure is
    // ignored because the key may well be absent under one of them.
    for (platform::RootKey root : {platform::RootKey::LocalMachine, platform::RootKey::CurrentUser})
      if (base_ != "SOFTWARE") (void)platform->registry->DeleteKey(root, base_);
  }

  CliResult Reg(std::initializer_list<std::string> args) { return RunCli(args); }

  // KEY below the fixture's base, e.g. Key("HKLM", "Velmora") is HKLM\SOFTWARE\Velmora on POSIX.
  std::string Key(const std::string& root, const std::string& below) const {
    // The root is passed on as spelled, so this builds both command arguments ("HKLM", "hklm") and
    // the long-named headings expected in query output.
    return root + "\\" + base_ + "\\" + below;
  }

  void ExpectDone(const CliResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, kDone);
  }

  TempDir dir_;
#ifndef _WIN32
  // Must follow dir_, since its initialiser reads dir_.path(); members are initialised in the
  // order they are declared.
  ScopedEnvironment root_{"VELMORA_SYSTEM_ROOT", dir_.path().string()};
#endif
  // Stored once because on Windows a second call to FreshBase() would give another name, and the
  // destructor would then delete the wrong key.
  const std::string base_ = FreshBase();
};

TEST_F(RegCliTest, AddThenQueryShowsTheKeyAsRegExeDoes) {
  ExpectDone(Reg({"reg", "add", Key("HKLM", "Velmora"), "/v", "log_dir", "/t", "REG_SZ", "/d", "/var/log/velmora/"}));
  // The type name is given in lower case and the number in hexadecimal with a capital digit; the
  // query must show REG_DWORD and 0x1f whatever the spelling here.
  ExpectDone(Reg({"reg", "add", Key("HKLM", "Velmora"), "/v", "count", "/t", "reg_dword", "/d", "0x1F"}));
  ExpectDone(Reg({"reg", "add", Key("hklm", "Velmora"), "/v", "dir", "/t", "REG_EXPAND_SZ", "/d", "%TEMP%\\x"}));
  // Without /v only the key is created. It appears in the query of its parent as the path line
  // after the values.
  ExpectDone(Reg({"reg", "add", Key("HKEY_LOCAL_MACHINE", "Velmora\\Sub")}));

  // The query heading repeats the key as typed, with only the root put in its long form. A
  // lower-case path therefore finds the key and also shows up in the expected output, while Sub
  // keeps its stored case.
  const std::string lower = "HKEY_LOCAL_MACHINE\\" + LowerAscii(base_) + "\\velmora";
  const CliResult all = Reg({"reg", "query", lower});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  const std::string logDir = "    log_dir    REG_SZ    /var/log/velmora/\n";
  const std::string others = "    count    REG_DWORD    0x1f\n"
                             "    dir    REG_EXPAND_SZ    %TEMP%\\x\n";
#ifdef _WIN32
  const std::string values = others + logDir;  // Wine's registry lists values by name
#else
  const std::string values = logDir + others;  // the emulation keeps them in the order written
#endif
  // Blank line, heading, values, blank line, subkeys. Without subkeys the output ends at the
  // second blank line, as in the /v query below.
  EXPECT_EQ(all.out, "\n" + lower + "\n" + values + "\n" + lower + "\\Sub\n");
  // Value names match in any case, but the output shows the stored name, count, and not COUNT.
  const CliResult one = Reg({"reg", "query", Key("HKLM", "Velmora"), "/v", "COUNT"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "\n" + Key("HKEY_LOCAL_MACHINE", "Velmora") + "\n    count    REG_DWORD    0x1f\n\n");

  // The library reads what the command wrote.
  auto key = platform::CreatePlatform()->registry->Open(platform::RootKey::LocalMachine, base_ + "\\Velmora",
                                                        platform::RegAccess::Read, false);
  // Fatal, because the lines below dereference the key.
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)->ReadString("log_dir").value(), "/var/log/velmora/");
  // The variable reference must come back unexpanded, as it was written.
  EXPECT_EQ((*key)->ReadString("dir").value(), "%TEMP%\\x");
  EXPECT_EQ((*key)->ReadDword("count").value(), 31u);
}

TEST_F(RegCliTest, SwitchesInAnyCaseWithSlashOrHyphen) {
  ExpectDone(Reg({"reg", "ADD", Key("HKCU", "S"), "/V", "a", "/T", "REG_SZ", "/D", "1", "/F"}));
  // The word after -d is taken as data even when it looks like an option, so "-2" is stored. With
  // no type given the value becomes REG_SZ.
  ExpectDone(Reg({"reg", "add", Key("HKCU", "S"), "-v", "b", "-d", "-2", "-f"}));
  ExpectDone(Reg({"reg", "add", Key("HKCU", "S"), "/v", "c", "/d", "/starts/with/a/slash"}));
  const CliResult all = Reg({"reg", "Query", Key("HKCU", "S")});
  EXPECT_EQ(all.out, "\n" + Key("HKEY_CURRENT_USER", "S") +
                         "\n    a    REG_SZ    1\n    b    REG_SZ    -2\n    c    REG_SZ    /starts/with/a/slash\n\n");
  // Help needs no KEY and exits 0, whereas a bare "reg" is a usage error.
  const CliResult help = Reg({"reg", "-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: velmora reg query KEY"), std::string::npos);
}

TEST_F(RegCliTest, AddReplacesAValueOnlyWithForce) {
  ExpectDone(Reg({"reg", "add", Key("HKCU", "T"), "/v", "n", "/t", "REG_DWORD", "/d", "1"}));
  // "N" and "n" are the same value, so this is a replacement without /f and must be refused with a
  // hint at that switch.
  const CliResult refused = Reg({"reg", "add", Key("HKCU", "T"), "/v", "N", "/t", "REG_DWORD", "/d", "2"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("/f"), std::string::npos) << refused.err;
  // The newline in the searched text ends the number, so 0x1f, for example, could not pass for
  // 0x1.
  EXPECT_NE(Reg({"reg", "query", Key("HKCU", "T"), "/v", "n"}).out.find("0x1\n"), std::string::npos);
  ExpectDone(Reg({"reg", "add", Key("HKCU", "T"), "/v", "n", "/t", "REG_DWORD", "/d", "2", "/f"}));
  EXPECT_NE(Reg({"reg", "query", Key("HKCU", "T"), "/v", "n"}).out.find("0x2\n"), std::string::npos);
}

TEST_F(RegCliTest, DeleteValueAndKeyThenQueriesFindNothing) {
  // Gives Gone a subkey, so that deleting Gone later has to remove a tree and not just one key.
  ExpectDone(Reg({"reg", "add", Key("HKLM", "Gone\\Child"), "/v", "a", "/d", "x"}));
  ExpectDone(Reg({"reg", "add", Key("HKLM", "Gone"), "/v", "b", "/d", "y"}));
  ExpectDone(Reg({"reg", "delete", Key("HKLM", "Gone"), "/v", "b", "/f"}));
  const CliResult noValue = Reg({"reg", "query", Key("HKLM", "Gone"), "/v", "b"});
  EXPECT_EQ(noValue.exitCode, 1);
  EXPECT_EQ(noValue.err, kNotFound);

  ExpectDone(Reg({"reg", "delete", Key("HKLM", "Gone"), "/f"}));
  for (const std::string& key : {Key("HKLM", "Gone"), Key("HKLM", "Gone\\Child")}) {
    const CliResult noKey = Reg({"reg", "query", key});
    EXPECT_EQ(noKey.exitCode, 1) << key;
    EXPECT_EQ(noKey.err, kNotFound) << key;
  }
  // A second delete is well formed but finds nothing, hence 1 and not 64.
  EXPECT_EQ(Reg({"reg", "delete", Key("HKLM", "Gone"), "/f"}).exitCode, 1);
}

TEST_F(RegCliTest, MalformedCommandLinesAreUsageErrors) {
  // Each reason is a fragment of the expected stderr line. Two rows probe the number parser:
  // "12abc" starts with valid digits and must still fail, and 4294967296 is 2^32, one more than a
  // DWORD can hold.
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"reg"}, "no operation given"},
      {{"reg", "query"}, "no KEY given"},
      {{"reg", "list", "HKLM\\SOFTWARE"}, "unknown operation 'list'"},
      {{"reg", "query", "HKXX\\SOFTWARE"}, "'HKXX\\SOFTWARE' is not a key"},
      {{"reg", "query", "HKLM\\SOFTWARE", "/v"}, "/v needs a value name"},
      {{"reg", "query", "HKLM\\SOFTWARE", "/d", "x"}, "query takes only /v"},
      {{"reg", "query", "HKLM\\SOFTWARE", "/x"}, "unknown option '/x'"},
      {{"reg", "query", "HKLM\\SOFTWARE", "HKLM\\B"}, "unexpected operand 'HKLM\\B'"},
      {{"reg", "add", Key("HKLM", "A"), "/v", "x", "/t", "REG_BINARY", "/d", "00"}, "unknown type 'REG_BINARY'"},
      {{"reg", "add", Key("HKLM", "A"), "/v", "x", "/t", "REG_DWORD", "/d", "12abc"}, "32-bit number: '12abc'"},
      {{"reg", "add", Key("HKLM", "A"), "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"}, "'4294967296'"},
      {{"reg", "add", Key("HKLM", "A"), "/d", "data without a value name"}, "need /v NAME"},
      {{"reg", "delete", Key("HKLM", "A")}, "delete needs /f"},
  };
  for (const auto& c : cases) {
    const CliResult result = RunCli(c.args);
    EXPECT_EQ(result.exitCode, 64) << c.reason << "\n" << result.err;
    EXPECT_NE(result.err.find("(see 'velmora reg --help')"), std::string::npos) << c.reason << "\n" << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    // Exactly one newline: the reason and the pointer to the help share a single line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // Nothing of the above reached the registry.
  EXPECT_FALSE(platform::CreatePlatform()->registry->Open(platform::RootKey::LocalMachine, base_ + "\\A",
                                                          platform::RegAccess::Read, false));
#ifndef _WIN32
  // Checked after the Open above, so it also shows that opening a key for reading creates no hive
  // file.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "registry" / "HKEY_LOCAL_MACHINE.reg"));
#endif
}

#ifndef _WIN32
TEST_F(RegCliTest, TheRealBinaryEditsTheSameHive) {
  // The trailing blank separates the variable assignment from the command that follows it in the
  // shell line.
  const std::string env = "VELMORA_SYSTEM_ROOT=" + ShellQuote(dir_.path().string()) + " ";
  // The path is spelled out because base_ is plain SOFTWARE on POSIX, where this test runs.
  const RunResult added = RunVelmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "n", "/d", "v"}, env);
  EXPECT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(added.out, kDone);
  // The value was written by another process and is read in this one, so it must have reached the
  // hive on disk.
  EXPECT_EQ(Reg({"reg", "query", "HKLM\\SOFTWARE\\Velmora", "/v", "n"}).out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\n    n    REG_SZ    v\n\n");
  const RunResult missing = RunVelmora({"reg", "query", "HKLM\\SOFTWARE\\Absent"}, env);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, kNotFound);
  EXPECT_EQ(RunVelmora({"reg", "frobnicate", "HKLM\\SOFTWARE"}, env).exitCode, 64);
}
#endif

}  // namespace
}  // namespace velmora::testing
