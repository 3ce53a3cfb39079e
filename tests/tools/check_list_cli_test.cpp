// velmora check-list end to end: the real binary, a temporary system root, a key file,
// object lists sealed by `velmora seal`, registry keys written by `velmora reg`.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli_work_fixture.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// CRC-32 of the five bytes "alpha".
constexpr const char* kCrcOfAlpha = "0xD0E0396A";

class CheckListCliTest : public CliWorkTest {
 protected:
  CheckListCliTest() : CliWorkTest("check-list test key\n") {
    WriteBytes(dir_.File("a.txt"), "alpha");
  }

  std::string SealedList(const std::string& name, const std::string& entries) {
    const std::string path = dir_.File(name);
    WriteBytes(path, "<?xml version=\"1.0\"?>\n<objects>" + entries + "</objects>\n");
    const CliResult sealed = Velmora({"seal", "--key-file", key_, path});
    EXPECT_EQ(sealed.exitCode, 0) << sealed.err;
    return path;
  }

  std::string FileEntry(const std::string& name, const std::string& hash) {
    return "<o check=\"1\" name=\"" + name + "\" path=\"" + dir_.Prefix() +
           "\" size=\"5\" hash=\"" + hash + "\" alg=\"2\" obj=\"0\"/>";
  }

  // The messages of the printed log lines; each line must be a full log line.
  static std::vector<std::string> Messages(const std::string& out) {
    static const std::regex line(R"(\[\d\d\.\d\d\.\d{4} - \d\d:\d\d:\d\d\]: ([^\r\n]*)\r\n)");
    std::vector<std::string> messages;
    std::string rest = out;
    std::smatch match;
    while (std::regex_search(rest, match, line, std::regex_constants::match_continuous)) {
      messages.push_back(match[1]);
      rest = match.suffix();
    }
    EXPECT_EQ(rest, "") << "not a log line";
    return messages;
  }

};

TEST_F(CheckListCliTest, PrintsTheLogLinesAndReportsMismatchesToTheEventLog) {
  ASSERT_EQ(Velmora({"reg", "add", "HKCU\\SOFTWARE\\Test", "/v", "x", "/d", "1"}).exitCode, 0);
  const std::string list = SealedList(
      "list.xml",
      FileEntry("a.txt", kCrcOfAlpha) + FileEntry("a.txt", "0x00000000") +
          FileEntry("missing.txt", "0x00000000") +
          "<o check=\"1\" name=\"SOFTWARE\\Test\" path=\"HKEY_CURRENT_USER\" size=\"0\" "
          "hash=\"0\" alg=\"5\" obj=\"1\"/>");
  const CliResult run = Velmora({"check-list", "--key-file", key_, list});
  EXPECT_EQ(run.exitCode, 1) << run.err;  // changes found
  EXPECT_EQ(run.err,
            "4 objects: 1 matched, 2 changed, 1 missing, 0 unreadable, 0 skipped\n"
            "  files: 3 objects: 1 matched, 1 changed, 1 missing, 0 unreadable, 0 skipped\n"
            "  registry keys: 1 object: 0 matched, 1 changed, 0 missing, 0 unreadable, 0 skipped\n");
  const std::vector<std::string> expected = {
      "Object checksum is not correct: " + dir_.Prefix() + "a.txt",
      "Unable to read " + dir_.Prefix() + "missing.txt",
      "Object checksum is not correct: " + dir_.Prefix() + "missing.txt",
      "Object checksum is not correct: HKEY_CURRENT_USER\\SOFTWARE\\Test",
  };
  EXPECT_EQ(Messages(run.out), expected);

  const std::string events = ReadBytes(dir_.File("system/eventlog/Application.log"));
  for (const std::size_t i : {0u, 2u, 3u})
    EXPECT_NE(events.find("\tVLService\t2\t0\t1\t" + expected[i] + "\n"), std::string::npos)
        << events;
  const std::string snapshot = ReadBytes(work_ + "/~registry.tmp");
  ASSERT_GT(snapshot.size(), 512u);
  EXPECT_EQ(snapshot.substr(0, 512), std::string(512, '\0'));
}

TEST_F(CheckListCliTest, ExitStatusIsTheRunsResult) {
  const std::string good = SealedList("good.xml", "");
  const std::string noSeal = dir_.File("no-seal.xml");
  WriteBytes(noSeal, "<objects/>");
  const std::string changed = SealedList("changed.xml", FileEntry("a.txt", "0"));
  WriteBytes(changed, "<objects/>");

  const CliResult ok = Velmora({"check-list", "--key-file", key_, good});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "");

  const CliResult unreadable = Velmora({"check-list", "--key-file", key_, noSeal});
  EXPECT_EQ(unreadable.exitCode, 2);
  EXPECT_EQ(Messages(unreadable.out),
            std::vector<std::string>{"Unable to read HMAC file: " + noSeal + ".hmac"});

  const CliResult mismatch = Velmora({"check-list", "--key-file=" + key_, changed});
  EXPECT_EQ(mismatch.exitCode, 3);
  EXPECT_EQ(Messages(mismatch.out),
            std::vector<std::string>{"Incorrect file format: " + changed + " or file is corrupted"});
}

TEST_F(CheckListCliTest, ListThatCannotBeParsedExitsWithFourAndSaysWhy) {
  const std::string list = SealedList(
      "bad.xml", "<o check=\"1\" name=\"a\" path=\"p\" size=\"big\" hash=\"h\" alg=\"2\" obj=\"0\"/>");
  const CliResult run = Velmora({"check-list", "--key-file", key_, list});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("velmora check-list: " + list + ": "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\"size\""), std::string::npos) << run.err;
}

TEST_F(CheckListCliTest, UsageAndKeyErrors) {
  const CliResult help = Velmora({"check-list", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: velmora check-list [--key-file F] LIST"), std::string::npos);
  EXPECT_EQ(Velmora({"check-list"}).exitCode, 64);
  EXPECT_EQ(Velmora({"check-list", "--key-file", key_, "a.xml", "b.xml"}).exitCode, 64);
  EXPECT_EQ(Velmora({"check-list", "--key-file"}).exitCode, 64);

  const CliResult noKey = Velmora({"check-list", "--key-file", dir_.File("absent.key"), "a.xml"});
  EXPECT_EQ(noKey.exitCode, 64);
  EXPECT_NE(noKey.err.find("velmora check-list: "), std::string::npos) << noKey.err;
  EXPECT_EQ(noKey.out, "");
}

TEST_F(CheckListCliTest, TheRealBinaryPrintsTheLogBytesAndExitsWithTheResult) {
  const std::string list = SealedList("list.xml", FileEntry("a.txt", "0x00000000"));
  const RunResult run = VelmoraBinary({"check-list", "--key-file", key_, list});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(Messages(run.out), std::vector<std::string>{"Object checksum is not correct: " + dir_.Prefix() + "a.txt"});
  WriteBytes(list, "<objects/>");
  EXPECT_EQ(VelmoraBinary({"check-list", "--key-file", key_, list}).exitCode, 3);
  EXPECT_EQ(VelmoraBinary({"check-list"}).exitCode, 64);
}

}  // namespace
}  // namespace velmora::testing
