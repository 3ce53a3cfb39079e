// SPDX-License-Identifier: Apache-2.0
// velmora check-list end to end: the real binary, a temporary system root, a key file,
// object lists sealed by `velmora seal`, registry keys written by `velmora reg`.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_work_fixture.h"
#include "support/syslog_sink.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// CRC-32 of the five bytes "alpha".
constexpr const char* kCrcOfAlpha = "0xD0E0396A";

// Runs check-list over a temporary system root and pins its exit status, printed log lines,
// summary, JSON records and event log entries. A test writes its files first, builds a list with
// FileEntry and SealedList, runs the command, then decodes stdout with Messages for text or
// Records for JSON. The seal covers the bytes of the list at the moment SealedList returns, so a
// test that wants a broken seal rewrites the list afterwards. The statuses seen here are 0 for no
// finding, 1 for findings, 2 and 3 for a list refused by its seal or form, 4 for a value that does
// not convert, 64 for usage and 73 for no temporary file.
class CheckListCliTest : public CliWorkTest {
 protected:
  // The five bytes of a.txt agree with the size="5" that FileEntry writes and with kCrcOfAlpha; a
  // new content needs all three changed together.
  CheckListCliTest() : CliWorkTest("check-list test key\n") {
    WriteBytes(dir_.File("a.txt"), "alpha");
  }

  // Entries go into the XML as they are, so a caller must escape special characters itself, as in
  // "&quot;". An empty string gives a well-formed list of no objects. The return value rules out
  // ASSERT here, so a failed seal is recorded and the test goes on.
  std::string SealedList(const std::string& name, const std::string& entries) {
    const std::string path = dir_.File(name);
    WriteBytes(path, "<?xml version=\"1.0\"?>\n<objects>" + entries + "</objects>\n");
    // The seal lands in a second file named like the list plus ".hmac"; any later write to the
    // list leaves that file stale.
    const CliResult sealed = Velmora({"seal", "--key-file", key_, path});
    EXPECT_EQ(sealed.exitCode, 0) << sealed.err;
    return path;
  }

  // The object's full name is path and name put together, so the expected messages are
  // dir_.Prefix() + name. In the reports, alg 2 appears as crc32 and obj 0 as a file. An entry
  // with check "0" or with an empty hash is counted as skipped instead of being compared.
  std::string FileEntry(const std::string& name, const std::string& hash, const std::string& check = "1") {
    return "<o check=\"" + check + "\" name=\"" + name + "\" path=\"" + dir_.Prefix() +
           "\" size=\"5\" hash=\"" + hash + "\" alg=\"2\" obj=\"0\"/>";
  }

  // The JSON Lines of a run, each parsed back; the last is the summary record.
  static std::vector<nlohmann::json> Records(const std::string& out) {
    // A line that is not JSON makes parse throw and so fails the test. Empty output gives an empty
    // vector, which a caller must rule out before it takes the last record.
    std::vector<nlohmann::json> records;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
    return records;
  }

  // The messages of the printed log lines; each line must be a full log line.
  static std::vector<std::string> Messages(const std::string& out) {
    // The text is captured without its CRLF, and a bare LF does not end a log line. The pattern is
    // static so that it is compiled once for all calls.
    static const std::regex line(R"(\[\d\d\.\d\d\.\d{4} - \d\d:\d\d:\d\d\]: ([^\r\n]*)\r\n)");
    std::vector<std::string> messages;
    std::string rest = out;
    std::smatch match;
    // match_continuous ties each match to the start of what is left. Without it the search would
    // jump over stray text between two lines, and the check after the loop would not see it.
    while (std::regex_search(rest, match, line, std::regex_constants::match_continuous)) {
      // The match holds iterators into rest, so its text has to be copied out before rest is
      // replaced.
      messages.push_back(match[1]);
      rest = match.suffix();
    }
    EXPECT_EQ(rest, "") << "not a log line";
    return messages;
  }

};

// The reports go to the event log and to syslog under the command line's own source.
TEST_F(CheckListCliTest, PrintsTheLogLinesAndReportsMismatchesToTheEventLog) {
  // The sink has to be listening before the run, since the messages are sent while check-list
  // works.
  const SyslogSink syslog;
  ASSERT_TRUE(syslog.bound());
  // The key must exist to be reported as changed; without it the fourth entry would count as
  // missing.
  ASSERT_EQ(Velmora({"reg", "add", "HKCU\\SOFTWARE\\Test", "/v", "x", "/d", "1"}).exitCode, 0);
  // The four entries give one match, one wrong checksum, one missing file and one changed key.
  // a.txt is listed twice with different hashes, which shows that each entry is judged by itself.
  const std::string list = SealedList(
      "list.xml",
      FileEntry("a.txt", kCrcOfAlpha) + FileEntry("a.txt", "0x00000000") +
          FileEntry("missing.txt", "0x00000000") +
          "<o check=\"1\" name=\"SOFTWARE\\Test\" path=\"HKEY_CURRENT_USER\" size=\"0\" "
          "hash=\"0\" alg=\"5\" obj=\"1\"/>");
  // Keys are saved in a private directory under TMPDIR, removed at the end; the working
  // directory is never written (it may be read-only, or the service's).
  const std::string temporary = dir_.File("tmp");
  fs::create_directories(temporary);
  // Setting TMPDIR for this scope sends the private directory to a place the test can inspect
  // after the run.
  const ScopedEnvironment tmpdir("TMPDIR", temporary);
  // Taking the write bit away stops an ordinary user from writing here. Root ignores it, which is
  // why the directory is also checked for being empty.
  fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec);
  const CliResult run = Velmora({"check-list", "--key-file", key_, list});
  // Write permission comes back before any check, so the directory can be cleaned up even when a
  // check fails.
  fs::permissions(work_, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(work_)) << "the working directory was written";
  EXPECT_TRUE(fs::is_empty(temporary)) << "the private snapshot directory was left behind";
  EXPECT_EQ(run.exitCode, 1) << run.err;  // changes found
  // The first line is the sum of the two below it: changed is 1 file + 1 key = 2, and 3 files + 1
  // key = 4 objects. A count of one is worded "1 object".
  EXPECT_EQ(run.err,
            "4 objects: 1 matched, 2 changed, 1 missing, 0 unreadable, 0 skipped\n"
            "  files: 3 objects: 1 matched, 1 changed, 1 missing, 0 unreadable, 0 skipped\n"
            "  registry keys: 1 object: 0 matched, 1 changed, 0 missing, 0 unreadable, 0 skipped\n");
  // A missing file gives two lines, first that it cannot be read and then that its checksum is
  // wrong. The summary still counts it once, as missing.
  const std::vector<std::string> expected = {
      "Object checksum is not correct: " + dir_.Prefix() + "a.txt",
      "Unable to read " + dir_.Prefix() + "missing.txt",
      "Object checksum is not correct: " + dir_.Prefix() + "missing.txt",
      "Object checksum is not correct: HKEY_CURRENT_USER\\SOFTWARE\\Test",
  };
  EXPECT_EQ(Messages(run.out), expected);

  const std::string events = ReadBytes(dir_.File("system/eventlog/Application.log"));
  const std::vector<std::string> datagrams = syslog.Messages(3);
  ASSERT_EQ(datagrams.size(), 3u);
  // Index 1, the "Unable to read" line, is left out because it is only printed. The counter d
  // walks the datagrams without that gap, so expected[2] is compared with datagrams[1] and
  // expected[3] with datagrams[2].
  for (std::size_t d = 0; const std::size_t i : {0u, 2u, 3u}) {
    EXPECT_NE(events.find("\tvelmora\t2\t0\t1\t" + expected[i] + "\n"), std::string::npos)
        << events;
    // "<28>Mmm dd hh:mm:ss velmora[PID]: MESSAGE": daemon.warning, the program name velmora.
    const std::string& datagram = datagrams[d++];
    // The PID is the test's own because Velmora runs the command inside this process; a spawned
    // binary would show another number.
    EXPECT_TRUE(datagram.starts_with("<28>") &&
                datagram.ends_with(" velmora[" + std::to_string(::getpid()) + "]: " + expected[i]))
        << datagram;
  }
}

TEST_F(CheckListCliTest, ExitStatusIsTheRunsResult) {
  // A sealed list without objects is a success that prints no log line.
  const std::string good = SealedList("good.xml", "");
  const std::string noSeal = dir_.File("no-seal.xml");
  // This list is never sealed, so there is no ".hmac" file beside it.
  WriteBytes(noSeal, "<objects/>");
  const std::string changed = SealedList("changed.xml", FileEntry("a.txt", "0"));
  // The new content is well-formed XML, so the status 3 below comes from the stale seal and not
  // from a parse failure.
  WriteBytes(changed, "<objects/>");

  const CliResult ok = Velmora({"check-list", "--key-file", key_, good});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "");

  const CliResult unreadable = Velmora({"check-list", "--key-file", key_, noSeal});
  EXPECT_EQ(unreadable.exitCode, 2);
  // A run that stops before it checks an object still prints its reason as a log line on stdout.
  EXPECT_EQ(Messages(unreadable.out),
            std::vector<std::string>{"Unable to read HMAC file: " + noSeal + ".hmac"});

  // This run also covers the joined form --key-file=F; the others pass the file as a separate
  // word.
  const CliResult mismatch = Velmora({"check-list", "--key-file=" + key_, changed});
  EXPECT_EQ(mismatch.exitCode, 3);
  EXPECT_EQ(Messages(mismatch.out),
            std::vector<std::string>{"Incorrect file format: " + changed + " or file is corrupted"});
}

TEST_F(CheckListCliTest, ListThatCannotBeParsedExitsWithFourAndSaysWhy) {
  // The seal is valid here, so the run gets past it and fails on size="big", which is not a
  // number.
  const std::string list = SealedList(
      "bad.xml", "<o check=\"1\" name=\"a\" path=\"p\" size=\"big\" hash=\"h\" alg=\"2\" obj=\"0\"/>");
  const CliResult run = Velmora({"check-list", "--key-file", key_, list});
  EXPECT_EQ(run.exitCode, 4);
  // Unlike a seal failure, a conversion failure prints no log line; the reason is on stderr, with
  // the list's path and the attribute's name.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("velmora check-list: " + list + ": "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\"size\""), std::string::npos) << run.err;
}

TEST_F(CheckListCliTest, UsageAndKeyErrors) {
  const CliResult help = Velmora({"check-list", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: velmora check-list [--key-file F] LIST"), std::string::npos);
  // The three calls lack a list, give two lists, and leave --key-file without its value.
  EXPECT_EQ(Velmora({"check-list"}).exitCode, 64);
  EXPECT_EQ(Velmora({"check-list", "--key-file", key_, "a.xml", "b.xml"}).exitCode, 64);
  EXPECT_EQ(Velmora({"check-list", "--key-file"}).exitCode, 64);

  // An absent key file counts as a usage error, 64, and is kept apart from status 2, which stands
  // for an unreadable seal file.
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
  // The ".hmac" file still belongs to the old content, so the same command now ends with 3 instead
  // of 1.
  WriteBytes(list, "<objects/>");
  EXPECT_EQ(VelmoraBinary({"check-list", "--key-file", key_, list}).exitCode, 3);
  EXPECT_EQ(VelmoraBinary({"check-list"}).exitCode, 64);
}

// A log far larger than one piece of the read-back comes out whole and in order; and a
// temporary directory that takes no file is said, with its own exit status.
TEST_F(CheckListCliTest, TheRealBinaryPrintsALargeLogWholeAndSaysWhenItCannotKeepIt) {
  std::string entries;
  std::vector<std::string> expected;
  // Each missing file adds two log lines, so 2000 entries expect 4000 lines, in list order.
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "missing " + std::to_string(i) + ".txt";
    entries += FileEntry(name, "0x00000000");
    expected.push_back("Unable to read " + dir_.Prefix() + name);
    expected.push_back("Object checksum is not correct: " + dir_.Prefix() + name);
  }
  const std::string list = SealedList("large.xml", entries);
  const RunResult run = VelmoraBinary({"check-list", "--key-file", key_, list});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // 3 << 16 is 196608 bytes, three pieces of 64 KiB. The 4000 lines exceed that whatever the
  // length of the directory prefix, so a shorter loop could make this check fail.
  EXPECT_GT(run.out.size(), std::size_t{3} << 16);
  EXPECT_EQ(Messages(run.out), expected);

  // Only TMPDIR differs in kind from a normal run: it names a directory that does not exist. The
  // list and its seal are still good, so status 73 can only come from the log lines having nowhere
  // to go.
  const RunResult noTemp =
      RunVelmora({"check-list", "--key-file", key_, list}, "cd " + ShellQuote(work_) + " && VELMORA_SYSTEM_ROOT=" +
                                                               ShellQuote(dir_.File("system")) + " TMPDIR=" +
                                                               ShellQuote(dir_.File("absent")) + " ");
  EXPECT_EQ(noTemp.exitCode, 73);
  // No part of the log may reach stdout when it could not be kept.
  EXPECT_EQ(noTemp.out, "");
  EXPECT_NE(noTemp.err.find("velmora check-list: cannot keep the run's log lines: "), std::string::npos) << noTemp.err;
  EXPECT_NE(noTemp.err.find(dir_.File("absent")), std::string::npos) << noTemp.err;
}

// One list per case: what the run exits with, its summary line and the status of each
// object as the JSON report gives it, in the order of the records (entries the service
// skips come first).
TEST_F(CheckListCliTest, ExitStatusSummaryAndJsonTellEveryCaseApart) {
  // A directory exists but cannot be hashed as a file, which must come out as unreadable and not
  // as missing.
  fs::create_directory(dir_.File("a directory"));
  ASSERT_EQ(Velmora({"reg", "add", "HKCU\\SOFTWARE\\Kept", "/v", "x", "/d", "1"}).exitCode, 0);
  const std::string keyList = dir_.File("key.xml");
  // make-list computes the key's real MD5 and, given the key file, leaves a list that check-list
  // accepts without a separate seal call. The key must be written before this.
  ASSERT_EQ(Velmora({"make-list", "-a", "md5", "--key-file", key_, "-o", keyList, "HKCU\\SOFTWARE\\Kept"}).exitCode, 0);
  // Common file systems stop at 255 bytes for a name, so opening this one fails for a reason other
  // than absence and the object counts as unreadable.
  const std::string tooLong(300, 'n');  // one name beyond what a directory entry may hold

  // An empty summary marks a case in which the run fails before it reports on objects; the loop
  // then expects the list's path on stderr and an "error" field in the JSON.
  struct Case {
    std::string name;
    std::string list;
    int exitCode;
    std::string summary;  // the first line on stderr
    std::vector<std::string> statuses;
  };
  auto summary = [](int objects, int matched, int changed, int missing, int unreadable, int skipped) {
    return std::to_string(objects) + (objects == 1 ? " object: " : " objects: ") + std::to_string(matched) +
           " matched, " + std::to_string(changed) + " changed, " + std::to_string(missing) + " missing, " +
           std::to_string(unreadable) + " unreadable, " + std::to_string(skipped) + " skipped";
  };
  const std::string noSeal = dir_.File("no-seal.xml");
  WriteBytes(noSeal, "<objects/>");
  const std::string tampered = SealedList("tampered.xml", FileEntry("a.txt", kCrcOfAlpha));
  WriteBytes(tampered, "<objects/>");
  const std::string badSeal = SealedList("bad-seal.xml", "");
  // One extra line feed makes the seal file itself unacceptable, status 2, although the list is
  // untouched; a seal of proper form that does not match gives 3.
  WriteBytes(badSeal + ".hmac", ReadBytes(badSeal + ".hmac") + "\n");
  // Skipped entries alone do not raise the status: the case with 1 matched and 2 skipped exits
  // with 0. Its a.txt is first in the list but last in the statuses. Missing and unreadable
  // objects both give 1, so only the summary and the records tell them apart.
  const Case cases[] = {
      {"clean", SealedList("clean.xml", FileEntry("a.txt", kCrcOfAlpha)), 0, summary(1, 1, 0, 0, 0, 0), {"matched"}},
      {"changed", SealedList("changed.xml", FileEntry("a.txt", "0x00000000")), 1, summary(1, 0, 1, 0, 0, 0),
       {"changed"}},
      {"missing", SealedList("missing.xml", FileEntry("gone.txt", kCrcOfAlpha)), 1, summary(1, 0, 0, 1, 0, 0),
       {"missing"}},
      {"a directory", SealedList("dir.xml", FileEntry("a directory", kCrcOfAlpha)), 1, summary(1, 0, 0, 0, 1, 0),
       {"unreadable"}},
      {"a name too long", SealedList("long.xml", FileEntry(tooLong, kCrcOfAlpha)), 1, summary(1, 0, 0, 0, 1, 0),
       {"unreadable"}},
      {"skipped entries", SealedList("skipped.xml", FileEntry("a.txt", kCrcOfAlpha) + FileEntry("x", "h", "0") +
                                                        FileEntry("y", "")),
       0, summary(3, 1, 0, 0, 0, 2), {"skipped", "skipped", "matched"}},
      {"a registry key", keyList, 0, summary(1, 1, 0, 0, 0, 0), {"matched"}},
      {"a missing registry key",
       SealedList("absent-key.xml", "<o check=\"1\" name=\"SOFTWARE\\Absent\" path=\"HKEY_CURRENT_USER\" "
                                    "size=\"0\" hash=\"0\" alg=\"5\" obj=\"1\"/>"),
       1, summary(1, 0, 0, 1, 0, 0), {"missing"}},
      {"no seal file", noSeal, 2, "", {}},
      {"a seal file with a line end", badSeal, 2, "", {}},
      {"a seal that does not match", tampered, 3, "", {}},
      {"not XML", SealedList("garbage.xml", "<o"), 3, "", {}},
      {"a value that does not convert",
       SealedList("unparsable.xml", "<o check=\"1\" name=\"a\" path=\"p\" size=\"big\" hash=\"h\" alg=\"2\" obj=\"0\"/>"),
       4, "", {}},
  };
  for (const Case& c : cases) {
    const CliResult text = Velmora({"check-list", "--key-file", key_, c.list});
    EXPECT_EQ(text.exitCode, c.exitCode) << c.name << "\n" << text.err;
    // With no line feed in the text, find gives npos and substr returns all of it.
    const std::string firstLine = text.err.substr(0, text.err.find('\n'));
    if (!c.summary.empty()) EXPECT_EQ(firstLine, c.summary) << c.name;
    else EXPECT_NE(firstLine.find(c.list), std::string::npos) << c.name << ": the message names the list\n" << text.err;

    // The same list is run again as JSON, and the format must not alter the exit status.
    const CliResult json = Velmora({"check-list", "--key-file", key_, "--format", "json", c.list});
    EXPECT_EQ(json.exitCode, c.exitCode) << c.name;
    const std::vector<nlohmann::json> records = Records(json.out);
    // The summary record is expected even from a failed run. The test has to stop here without
    // one, since back() on an empty vector is undefined.
    ASSERT_FALSE(records.empty()) << c.name;
    std::vector<std::string> statuses;
    // Writing i + 1 < size() leaves out the summary record and avoids the wrap-around that size()
    // - 1 would have at zero.
    for (std::size_t i = 0; i + 1 < records.size(); ++i) statuses.push_back(records[i].at("status"));
    EXPECT_EQ(statuses, c.statuses) << c.name;
    const nlohmann::json& last = records.back();
    EXPECT_EQ(last.at("exit"), c.exitCode) << c.name;
    EXPECT_EQ(last.at("list"), c.list) << c.name;
    // For the failing cases statuses is empty, so the summary must count 0 objects.
    EXPECT_EQ(last.at("summary").at("objects"), c.statuses.size()) << c.name;
    EXPECT_EQ(last.contains("error"), c.summary.empty()) << c.name;
  }
}

// Each checksum text is also given as plain lower-case hex, where it is its algorithm's
// form ("0", the registry key's expected text here, is not).
TEST_F(CheckListCliTest, JsonRecordsCarryTheObjectAndWhatWasFound) {
  ASSERT_EQ(Velmora({"reg", "add", "HKCU\\SOFTWARE\\Test", "/v", "x", "/d", "1"}).exitCode, 0);
  // The quotes are escaped for XML here and again for JSON in the output; the parsed record must
  // hold the plain name.
  const std::string list = SealedList(
      "list.xml", FileEntry("a.txt", "0x00000000") + FileEntry("gone &quot;quoted&quot;.txt", kCrcOfAlpha) +
                      "<o check=\"1\" name=\"SOFTWARE\\Test\" path=\"HKEY_CURRENT_USER\" size=\"0\" "
                      "hash=\"0\" alg=\"5\" obj=\"1\"/>");
  const CliResult run = Velmora({"check-list", "--key-file", key_, "--format=json", list});
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<nlohmann::json> records = Records(run.out);
  ASSERT_EQ(records.size(), 4u) << run.out;
  // The whole record is compared, so an added or dropped field fails too. The text forms keep
  // their 0x and letter case, while the _hex forms drop both: 0xD0E0396A becomes d0e0396a.
  EXPECT_EQ(records[0], nlohmann::json({{"object", dir_.Prefix() + "a.txt"},
                                        {"kind", "file"},
                                        {"alg", "crc32"},
                                        {"status", "changed"},
                                        {"expected", "0x00000000"},
                                        {"expected_hex", "00000000"},
                                        {"actual", kCrcOfAlpha},
                                        {"actual_hex", "d0e0396a"}}));
  EXPECT_EQ(records[1].at("object"), dir_.Prefix() + "gone \"quoted\".txt");
  EXPECT_EQ(records[1].at("status"), "missing");
  EXPECT_EQ(records[1].at("expected_hex"), "d0e0396a");
  // Nothing was read from a missing file, so there is no actual checksum; the record carries a
  // reason instead.
  EXPECT_FALSE(records[1].contains("actual"));
  EXPECT_FALSE(records[1].contains("actual_hex"));
  EXPECT_NE(records[1].at("reason").get<std::string>().find("No such file"), std::string::npos) << records[1];
  EXPECT_EQ(records[2].at("kind"), "regkey");
  EXPECT_EQ(records[2].at("object"), "HKEY_CURRENT_USER\\SOFTWARE\\Test");
  EXPECT_EQ(records[2].at("alg"), "md5");
  EXPECT_EQ(records[2].at("status"), "changed");
  EXPECT_FALSE(records[2].contains("expected_hex"));
  // Only the form of an MD5, 32 lower-case hex digits, is checked; the value is not pinned.
  EXPECT_TRUE(std::regex_match(records[2].at("actual_hex").get<std::string>(), std::regex("[0-9a-f]{32}"))) << records[2];
  const nlohmann::json& last = records[3];
  EXPECT_EQ(last.at("seal"), "match");
  // The two file entries are counted apart from the registry key, whose change appears in its own
  // group below.
  EXPECT_EQ(last.at("summary").at("files"),
            nlohmann::json({{"objects", 2}, {"matched", 0}, {"changed", 1}, {"missing", 1}, {"unreadable", 0},
                            {"skipped", 0}}));
  EXPECT_EQ(last.at("summary").at("registry_keys").at("changed"), 1);
  // The service's log lines are not mixed into the JSON; the summary still goes to stderr.
  EXPECT_EQ(run.out.find("Object checksum"), std::string::npos);
  EXPECT_TRUE(run.err.starts_with("3 objects: 0 matched, 2 changed, 1 missing")) << run.err;
}

TEST_F(CheckListCliTest, QuietPrintsOnlyTheLogLinesAndSummaryOnlyOnlyTheSummary) {
  const std::string list = SealedList("list.xml", FileEntry("a.txt", "0x00000000"));
  const CliResult full = Velmora({"check-list", "--key-file", key_, list});
  ASSERT_EQ(full.exitCode, 1);
  ASSERT_NE(full.out, "");
  ASSERT_NE(full.err, "");

  const CliResult quiet = Velmora({"check-list", "--key-file", key_, "--quiet", list});
  EXPECT_EQ(quiet.exitCode, 1);
  // The messages are compared without their time stamps, since the two runs may fall in different
  // seconds. The summary has no stamp and is compared as it is.
  EXPECT_EQ(Messages(quiet.out), Messages(full.out));
  EXPECT_EQ(quiet.err, "");

  const CliResult summary = Velmora({"check-list", "--key-file", key_, "--summary-only", list});
  EXPECT_EQ(summary.exitCode, 1);
  EXPECT_EQ(summary.out, "");
  EXPECT_EQ(summary.err, full.err);

  // The two refused forms are a pair of options that exclude each other and a format name that is
  // not known.
  for (const std::initializer_list<std::string> args :
       {std::initializer_list<std::string>{"check-list", "--quiet", "--summary-only", "l.xml"},
        {"check-list", "--format", "xml", "l.xml"}}) {
    const CliResult usage = Velmora(args);
    EXPECT_EQ(usage.exitCode, 64) << usage.err;
  }
}

// Root reads every file; a file only its owner may read is unreadable for anyone else.
TEST_F(CheckListCliTest, AFileDeniedToTheUserIsUnreadableNotMissing) {
  constexpr const char* kSetpriv = "/usr/bin/setpriv";
  // getpwnam gives null when there is no such user, so the pointer is tested before its first use
  // below.
  const passwd* nobody = ::getpwnam("nobody");
  // Root is needed to give files to another user and to start a program as that user.
  if (::geteuid() != 0 || !fs::exists(kSetpriv) || nobody == nullptr)
    GTEST_SKIP() << "needs root, " << kSetpriv << " and the user nobody";
  const std::string secret = dir_.File("secret.txt");
  WriteBytes(secret, "alpha");
  const std::string list = SealedList("list.xml", FileEntry("a.txt", kCrcOfAlpha) + FileEntry("secret.txt", kCrcOfAlpha));
  // The walk does not visit the top directory itself, which is handed over separately after it.
  // lchown changes a symbolic link instead of the file it points to.
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
    ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << entry.path();
  ASSERT_EQ(::chown(dir_.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // With no permission bits even the owner is refused, unless it is root. The directories now
  // belong to nobody, so the refusal comes from the file and not from the way to it.
  fs::permissions(secret, fs::perms::none);

  // The real binary is started because the user is changed for the child alone. The group goes by
  // number since its name need not be "nobody", and the extra groups are cleared so that none of
  // root's remain.
  const RunResult run = testing::Run(kSetpriv, {"--reuid=nobody", "--regid=" + std::to_string(nobody->pw_gid),
                                                "--clear-groups", VELMORA_CLI_PATH, "check-list", "--key-file",
                                                key_, "--format", "json", list},
                                     "cd " + ShellQuote(work_) + " && VELMORA_SYSTEM_ROOT=" +
                                         ShellQuote(dir_.File("system")) + " ");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const std::vector<nlohmann::json> records = Records(run.out);
  ASSERT_EQ(records.size(), 3u) << run.out << run.err;
  EXPECT_EQ(records[0].at("status"), "matched");
  EXPECT_EQ(records[1].at("status"), "unreadable");
  EXPECT_NE(records[1].at("reason").get<std::string>().find("Permission denied"), std::string::npos) << records[1];
  EXPECT_EQ(records[2].at("summary").at("unreadable"), 1);
}

// Whatever the number of hashing threads, a run prints, logs and reports the same: the
// log lines, summary, JSON records and events in list order, every object's finding.
TEST_F(CheckListCliTest, EveryNumberOfWorkersGivesTheSameOutputAndEvents) {
  ASSERT_EQ(Velmora({"reg", "add", "HKCU\\SOFTWARE\\Test", "/v", "x", "/d", "1"}).exitCode, 0);
  const auto keyEntry = [](const std::string& key, const std::string& hash) {
    return "<o check=\"1\" name=\"" + key + "\" path=\"HKEY_CURRENT_USER\" size=\"0\" hash=\"" + hash +
           "\" alg=\"5\" obj=\"1\"/>";
  };
  std::string entries;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    // The remainders 7, 5 and 11 overlap, so an entry may be both missing and skipped; skipped
    // then wins in the count.
    if (i % 7 != 3) WriteBytes(dir_.File(name), i % 5 == 0 ? "changed" : "alpha");  // i % 7 == 3: missing
    entries += FileEntry(name, kCrcOfAlpha, i % 11 == 6 ? "0" : "1");
    // The same key is listed several times among the files, which puts registry findings between
    // file findings whose order must hold.
    if (i % 50 == 10) entries += keyEntry("SOFTWARE\\Test", "0");
    if (i % 50 == 30) entries += keyEntry("SOFTWARE\\NoSuchKey", "0");
  }
  const std::string list = SealedList("list.xml", entries);
  const std::string eventLog = dir_.File("system/eventlog/Application.log");
  // A log or event line without its time stamp, which is the one part that may differ.
  static const std::regex stamp(R"(\[\d\d\.\d\d\.\d{4} - \d\d:\d\d:\d\d\]|\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  struct Run {
    int exitCode;
    std::string out, err, json, events;
  };
  const auto run = [&](const std::string& workers) {
    // The event log grows with every run, so its size is noted first and only the bytes added
    // after it are compared. Before the first report the file may not exist and counts as 0.
    const std::size_t eventsBefore = fs::exists(eventLog) ? fs::file_size(eventLog) : 0;
    const CliResult text = Velmora({"check-list", "--key-file", key_, "-j", workers, list});
    // The text run uses -j N and this one --jobs=N, so both spellings are covered; the events
    // collected below come from both runs.
    const CliResult json = Velmora({"check-list", "--key-file", key_, "--jobs=" + workers, "--format", "json", list});
    const std::string events = ReadBytes(eventLog).substr(eventsBefore);
    return Run{text.exitCode, std::regex_replace(text.out, stamp, "T"), text.err, json.out,
               std::regex_replace(events, stamp, "T")};
  };
  const Run one = run("1");
  EXPECT_EQ(one.exitCode, 1);
  // Of 300 files, 27 have i % 11 == 6 and are skipped. 43 are missing, but 4 of those are skipped,
  // which leaves 39. 51 hold "changed", less 5 skipped, which leaves 46; the other 188 match. Each
  // key entry occurs 6 times.
  EXPECT_EQ(one.err,
            "312 objects: 188 matched, 52 changed, 45 missing, 0 unreadable, 27 skipped\n"
            "  files: 300 objects: 188 matched, 46 changed, 39 missing, 0 unreadable, 27 skipped\n"
            "  registry keys: 12 objects: 0 matched, 6 changed, 6 missing, 0 unreadable, 0 skipped\n");
  // The run with one worker is the reference, and any reordering by more workers shows up as a
  // difference.
  for (const std::string workers : {"2", "16"}) {
    const Run many = run(workers);
    EXPECT_EQ(many.exitCode, one.exitCode) << workers;
    EXPECT_EQ(many.out, one.out) << workers;
    EXPECT_EQ(many.err, one.err) << workers;
    EXPECT_EQ(many.json, one.json) << workers;
    EXPECT_EQ(many.events, one.events) << workers;
  }
  // 0 and 257 lie just outside the accepted range; the others are a word and an empty argument.
  for (const std::string bad : {"0", "257", "two", ""}) {
    const CliResult refused = Velmora({"check-list", "--key-file", key_, "-j", bad, list});
    EXPECT_EQ(refused.exitCode, 64) << bad;
    EXPECT_EQ(refused.err, "velmora check-list: -j needs a whole number from 1 to 256 (see 'velmora check-list --help')\n")
        << bad;
  }
}

}  // namespace
}  // namespace velmora::testing
