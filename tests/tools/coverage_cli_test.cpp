// What a list made by make-list sees beside its entries' bytes: files that appear in the
// directories it records, with the excludes it was made with, found by check-list on
// every number of workers and re-baselined by make-list --update.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_work_fixture.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

class CoverageCliTest : public CliWorkTest {
 protected:
  CoverageCliTest() : CliWorkTest("coverage test key\n") {
    for (const char* dir : {"data/sub", "data/cache"}) fs::create_directories(dir_.File(dir));
    for (const char* file : {"data/a.txt", "data/sub/b.txt", "data/cache/c.bin"}) WriteBytes(Data(file), file);
  }

  // A path under the temporary directory, in the system's own form.
  std::string Data(const std::string& relative) const {
    return (dir_.path() / fs::path(relative).make_preferred()).string();
  }

  CliResult Check(const std::string& workers = "1", const std::string& format = "text") {
    return Velmora({"check-list", "--key-file", key_, "-j", workers, "--format", format, list_});
  }

  // The messages of check-list's log lines.
  static std::vector<std::string> Messages(const std::string& out) {
    static const std::regex line(R"(\[[^\]]*\]: ([^\r\n]*)\r\n)");
    std::vector<std::string> messages;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) messages.push_back((*it)[1]);
    return messages;
  }

  static std::vector<nlohmann::json> Records(const std::string& out) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
    return records;
  }

  // The list lies in the directory it lists: it and its seal are never objects of it.
  const std::string list_ = Data("data/list.xml");
};

TEST_F(CoverageCliTest, FilesThatAppearInAListedDirectoryAreFoundUnlessExcluded) {
  const CliResult made = Velmora({"make-list", "-a", "sha256", "--key-file", key_, "-o", list_, "--exclude", "*.log",
                                  "--exclude", "cache", Data("data")});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const CliResult clean = Check();
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  EXPECT_EQ(Messages(clean.out), std::vector<std::string>{});

  fs::create_directories(Data("data/sub/new dir/deeper"));
  for (const char* file : {"data/new.txt", "data/sub/new dir/deeper/f", "data/skip.log", "data/cache/y.bin",
                           "data/sub/new dir/also.log"})
    WriteBytes(Data(file), "new");
  const std::vector<std::string> found = {"New object found: " + Data("data/new.txt"),
                                          "New object found: " + Data("data/sub/new dir/deeper/f")};
  const CliResult one = Check("1");
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_EQ(Messages(one.out), found);
  EXPECT_NE(one.err.find("4 objects: 2 matched, 0 changed, 0 missing, 0 unreadable, 0 skipped, 2 added, 0 attributes_changed\n"),
            std::string::npos)
      << one.err;
  const CliResult json = Check("1", "json");
  const std::vector<nlohmann::json> records = Records(json.out);
  ASSERT_EQ(records.size(), 5u) << json.out;
  EXPECT_EQ(records[2], (nlohmann::json{{"object", Data("data/new.txt")}, {"kind", "file"}, {"status", "added"}}));
  EXPECT_EQ(records[4].at("summary").at("added"), 2);
  EXPECT_EQ(records[4].at("exit"), 1);
  for (const std::string workers : {"2", "16"}) {
    EXPECT_EQ(Check(workers).out, one.out) << workers;
    EXPECT_EQ(Check(workers, "json").out, json.out) << workers;
  }

  const CliResult updated = Velmora({"make-list", "--update", list_, "--key-file", key_});
  EXPECT_EQ(updated.exitCode, 0) << updated.err;
  EXPECT_EQ(updated.out, "added " + Data("data/new.txt") + "\nadded " + Data("data/sub/new dir/deeper/f") + "\n");
  const CliResult after = Check();
  EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
  WriteBytes(Data("data/sub/new dir/deeper/g"), "newer");
  EXPECT_EQ(Messages(Check().out),
            std::vector<std::string>{"New object found: " + Data("data/sub/new dir/deeper/g")});
}

TEST_F(CoverageCliTest, ADirectoryThatIsGoneIsOneLineAndTheRestIsChecked) {
  ASSERT_EQ(Velmora({"make-list", "-a", "md5", "--key-file", key_, "-o", list_, Data("data")}).exitCode, 0);
  fs::remove_all(Data("data/sub"));
  WriteBytes(Data("data/new.txt"), "new");
  const CliResult run = Check();
  EXPECT_EQ(run.exitCode, 1);
  const std::string b = Data("data/sub/b.txt");
  EXPECT_EQ(Messages(run.out),
            (std::vector<std::string>{"Unable to read " + b, "Object checksum is not correct: " + b,
                                      "New object found: " + Data("data/new.txt"),
                                      "Unable to read directory " + Data("data/sub/")}));
}

}  // namespace
}  // namespace velmora::testing
