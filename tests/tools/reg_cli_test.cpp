// velmora reg end to end: the real binary on a hive in a temporary system root, read
// back through the registry library as the service reads it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/files.h"
#include "support/cli_runner.h"
#include "platform/platform.h"

namespace velmora::testing {
namespace {

constexpr char kDone[] = "The operation completed successfully.\n";
constexpr char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.\n";

class RegCliTest : public ::testing::Test {
 protected:
  RegCliTest() { ::setenv("VELMORA_SYSTEM_ROOT", dir_.path().c_str(), 1); }
  ~RegCliTest() override { ::unsetenv("VELMORA_SYSTEM_ROOT"); }

  RunResult Reg(std::initializer_list<std::string> args) {
    return RunVelmora(args, "VELMORA_SYSTEM_ROOT=" + ShellQuote(dir_.path().string()) + " ");
  }

  void ExpectDone(const RunResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, kDone);
  }

  TempDir dir_;
};

TEST_F(RegCliTest, AddThenQueryShowsTheKeyAsRegExeDoes) {
  ExpectDone(Reg({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "log_dir", "/t", "REG_SZ", "/d", "/var/log/velmora/"}));
  ExpectDone(Reg({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "count", "/t", "reg_dword", "/d", "0x1F"}));
  ExpectDone(Reg({"reg", "add", "hklm\\SOFTWARE\\Velmora", "/v", "dir", "/t", "REG_EXPAND_SZ", "/d", "%TEMP%\\x"}));
  ExpectDone(Reg({"reg", "add", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Sub"}));

  const RunResult all = Reg({"reg", "query", "HKEY_LOCAL_MACHINE\\software\\velmora"});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out,
            "\nHKEY_LOCAL_MACHINE\\software\\velmora\n"
            "    log_dir    REG_SZ    /var/log/velmora/\n"
            "    count    REG_DWORD    0x1f\n"
            "    dir    REG_EXPAND_SZ    %TEMP%\\x\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\software\\velmora\\Sub\n");
  const RunResult one = Reg({"reg", "query", "HKLM\\SOFTWARE\\Velmora", "/v", "COUNT"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\n    count    REG_DWORD    0x1f\n\n");

  // The library reads what the CLI wrote.
  auto key = platform::CreatePlatform()->registry->Open(platform::RootKey::LocalMachine, "SOFTWARE\\Velmora",
                                                        platform::RegAccess::Read, false);
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)->ReadString("log_dir").value(), "/var/log/velmora/");
  EXPECT_EQ((*key)->ReadString("dir").value(), "%TEMP%\\x");
  EXPECT_EQ((*key)->ReadDword("count").value(), 31u);
}

TEST_F(RegCliTest, AddReplacesAValueOnlyWithForce) {
  ExpectDone(Reg({"reg", "add", "HKCU\\Software\\T", "/v", "n", "/t", "REG_DWORD", "/d", "1"}));
  const RunResult refused = Reg({"reg", "add", "HKCU\\Software\\T", "/v", "N", "/t", "REG_DWORD", "/d", "2"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("/f"), std::string::npos) << refused.err;
  EXPECT_NE(Reg({"reg", "query", "HKCU\\Software\\T", "/v", "n"}).out.find("0x1\n"), std::string::npos);
  ExpectDone(Reg({"reg", "add", "HKCU\\Software\\T", "/v", "n", "/t", "REG_DWORD", "/d", "2", "/f"}));
  EXPECT_NE(Reg({"reg", "query", "HKCU\\Software\\T", "/v", "n"}).out.find("0x2\n"), std::string::npos);
}

TEST_F(RegCliTest, DeleteValueAndKeyThenQueriesFindNothing) {
  ExpectDone(Reg({"reg", "add", "HKLM\\SOFTWARE\\Gone\\Child", "/v", "a", "/d", "x"}));
  ExpectDone(Reg({"reg", "add", "HKLM\\SOFTWARE\\Gone", "/v", "b", "/d", "y"}));
  ExpectDone(Reg({"reg", "delete", "HKLM\\SOFTWARE\\Gone", "/v", "b", "/f"}));
  const RunResult noValue = Reg({"reg", "query", "HKLM\\SOFTWARE\\Gone", "/v", "b"});
  EXPECT_EQ(noValue.exitCode, 1);
  EXPECT_EQ(noValue.err, kNotFound);

  ExpectDone(Reg({"reg", "delete", "HKLM\\SOFTWARE\\Gone", "/f"}));
  for (const char* key : {"HKLM\\SOFTWARE\\Gone", "HKLM\\SOFTWARE\\Gone\\Child"}) {
    const RunResult noKey = Reg({"reg", "query", key});
    EXPECT_EQ(noKey.exitCode, 1) << key;
    EXPECT_EQ(noKey.err, kNotFound) << key;
  }
  EXPECT_EQ(Reg({"reg", "delete", "HKLM\\SOFTWARE\\Gone", "/f"}).exitCode, 1);
}

TEST_F(RegCliTest, MalformedCommandLinesAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"reg"},
      {"reg", "query"},
      {"reg", "list", "HKLM\\SOFTWARE"},
      {"reg", "query", "HKXX\\SOFTWARE"},
      {"reg", "query", "HKLM\\SOFTWARE", "/v"},
      {"reg", "query", "HKLM\\SOFTWARE", "/d", "x"},
      {"reg", "add", "HKLM\\SOFTWARE\\A", "/v", "x", "/t", "REG_BINARY", "/d", "00"},
      {"reg", "add", "HKLM\\SOFTWARE\\A", "/v", "x", "/t", "REG_DWORD", "/d", "12abc"},
      {"reg", "add", "HKLM\\SOFTWARE\\A", "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"},
      {"reg", "add", "HKLM\\SOFTWARE\\A", "/d", "data without a value name"},
      {"reg", "delete", "HKLM\\SOFTWARE\\A"},
  };
  for (const auto& args : cases) {
    std::string command = "VELMORA_SYSTEM_ROOT=" + ShellQuote(dir_.path().string()) + " " +
                          ShellQuote(VELMORA_CLI_PATH);
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    const RunResult result = testing::Run("/bin/sh", {"-c", command});
    EXPECT_EQ(result.exitCode, 64) << command << "\n" << result.err;
    EXPECT_NE(result.err.find("(see 'velmora reg --help')"), std::string::npos) << command << "\n" << result.err;
  }
  // Nothing of the above reached the registry.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "registry" / "HKEY_LOCAL_MACHINE.reg"));
}

}  // namespace
}  // namespace velmora::testing
