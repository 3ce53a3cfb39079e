// velmora hash end to end: the real binary on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/cli_runner.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class HashCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora_hash_cli_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    digits_ = (dir_ / "digits").string();
    std::ofstream(digits_, std::ios::binary) << "123456789";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string digits_;
};

TEST_F(HashCli, SlotNumberAndNameGiveTheStoredText) {
  for (const char* alg : {"0", "crc16"}) {
    const RunResult r = RunVelmora({"hash", "-a", alg, digits_});
    EXPECT_EQ(r.exitCode, 0) << alg;
    EXPECT_EQ(r.out, "0xB4C8\t" + digits_ + "\n") << alg;
  }
  // A digest text keeps its blank padding: MD5 of "123456789" holds bytes 0x0B.
  const RunResult md5 = RunVelmora({"hash", "-a", "md5", digits_, digits_});
  EXPECT_EQ(md5.exitCode, 0);
  const std::string line = "0 25 F9 E7 94 32 3B 45 38 85 F5 18 1F 1B 62 4D  B\t" + digits_ + "\n";
  EXPECT_EQ(md5.out, line + line);
}

TEST_F(HashCli, UnopenableFileIsNamedAndTheOthersStillHashed) {
  const std::string missing = (dir_ / "missing").string();
  const RunResult r = RunVelmora({"hash", "-a", "fcs16", missing, dir_.string(), digits_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "0x906E\t" + digits_ + "\n");
  EXPECT_NE(r.err.find(missing + ": no such file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(dir_.string() + ": is a directory"), std::string::npos) << r.err;
}

TEST_F(HashCli, UsageErrorsExit64WithAReason) {
  struct Case {
    std::initializer_list<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {{"hash", digits_}, "-a ALG is required"},
      {{"hash", "-a", "16", digits_}, "unknown algorithm '16'"},
      {{"hash", "-a", "sha3", digits_}, "unknown algorithm 'sha3'"},
      {{"hash", "-a", "md5"}, "no FILE given"},
      {{"hash", "-a"}, "-a needs an algorithm"},
      {{"hash", "--bogus", "-a", "md5", digits_}, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunVelmora(c.args);
    EXPECT_EQ(r.exitCode, 64) << c.reason;
    EXPECT_TRUE(r.out.empty()) << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  const RunResult help = RunVelmora({"hash", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: velmora hash -a ALG"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
