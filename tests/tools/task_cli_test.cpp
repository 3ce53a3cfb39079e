// SPDX-License-Identifier: Apache-2.0
// velmora task in-process editing a real, sealed task list over a temporary system root;
// the real binary for the seal check and one run of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli_in_process.h"
#include "support/cli_runner.h"
#include "support/environment.h"
#include "support/files.h"
#include "platform/platform.h"

#include <sstream>

#include <nlohmann/json.hpp>

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Runs the velmora task subcommands against a list in a temporary directory and checks exit codes,
// output and the bytes left on disk. The fixture gives a test its own key, list directory and
// registry root; Task() puts the first two on the command line and runs in this process, while
// RunVelmora and testing::Run start a separate program. Lists are built by add commands, or
// written straight to ListFile() and then sealed, and read back with list. Entries are addressed
// by their position from 1, so a remove or move changes what later numbers mean.
class TaskCliTest : public ::testing::Test {
 protected:
  TaskCliTest() {
    WriteBytes(key_, "task list test key\n");
    fs::permissions(key_, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(lists_);
  }

  // `velmora task SUB --dir LISTS --key-file KEY ARGS...` with an empty emulated registry.
  CliResult Task(const std::string& sub, std::initializer_list<std::string> args = {}) {
    // A braced argument list selects this overload, and Task(sub) uses its empty default. Building
    // a vector here selects the other overload, so the call does not come back to itself.
    return Task(sub, std::vector<std::string>(args));
  }
  // The test's arguments follow the fixture's own --dir and --key-file, so a case that passes
  // "--dir=" gives that option a second time, after a good one.
  CliResult Task(const std::string& sub, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"task", sub, "--dir", lists_, "--key-file", key_};
    all.insert(all.end(), args.begin(), args.end());
    return RunCli(all);
  }
  // A shell assignment to put before a command line: the quoting keeps a path with blanks as one
  // word, and the trailing blank separates it from the program.
  std::string SystemRootEnv() const { return "VELMORA_SYSTEM_ROOT=" + ShellQuote(root_.Prefix()) + " "; }
  std::string ListFile() const { return (fs::path(lists_) / "vl_tm.xml").string(); }

  // Declaration order matters: systemRoot_, key_ and lists_ are initialised from the two
  // directories and so must come after them. Destruction runs in reverse, so systemRoot_ ends
  // before the directory it points to.
  TempDir dir_;
  TempDir root_;
  ScopedEnvironment systemRoot_{"VELMORA_SYSTEM_ROOT", root_.Prefix()};
  const std::string key_ = dir_.File("seal.key");
  const std::string lists_ = dir_.File("lists");  // no trailing separator: --dir supplies it
};

TEST_F(TaskCliTest, AddThenListWithDefaultsAndOptions) {
  ASSERT_EQ(Task("list", {"--no-header"}).out, "");  // neither list nor seal yet: an empty list
  EXPECT_EQ(Task("add", {"--name", "System files", "--list", "/lists/system.xml"}).exitCode, 0);
  // Options are taken both as "--name=Web" and as "--name Web".
  EXPECT_EQ(Task("add", {"--name=Web", "--list=/lists/web.xml", "--freq", "weekly", "--day", "Sunday",
                         "--hour", "23", "--inactive"}).exitCode, 0);
  EXPECT_EQ(Task("add", {"--name", "Daily", "--list", "/d.xml", "--freq", "daily", "--hour", "3"}).exitCode, 0);

  const CliResult list = Task("list", {"--no-header"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // A field the frequency does not use is shown as "-": day and hour for start, day alone for
  // daily.
  EXPECT_EQ(list.out,
            "1\ton\tSystem files\tstart\t-\t-\t/lists/system.xml\n"
            "2\toff\tWeb\tweekly\tSunday\t23\t/lists/web.xml\n"
            "3\ton\tDaily\tdaily\t-\t3\t/d.xml\n");
  // A separate process checks the seal against the file on disk. After three adds, a match means
  // the seal was renewed with the last change to the list.
  const RunResult verified = RunVelmora({"verify-seal", "--key-file", key_, ListFile()});
  EXPECT_EQ(verified.out, ListFile() + ": match\n");
}

TEST_F(TaskCliTest, RemoveEnableDisableAndMove) {
  for (const char* name : {"A", "B", "C", "D", "E"})
    ASSERT_EQ(Task("add", {"--name", name, "--list", std::string("/") + name}).exitCode, 0);
  // The repeated 4 counts once: D and B go. Applied one by one to the shrinking list, the second 4
  // would find three entries and fail as out of range.
  EXPECT_EQ(Task("remove", {"4", "2", "4"}).exitCode, 0);  // A C E
  // This switches A off before the moves. E, which ends up in position 1, must still be on at the
  // end, which shows that the state travels with its entry and not with the position.
  EXPECT_EQ(Task("disable", {"1"}).exitCode, 0);
  // The ends behave differently: down from the last position wraps to the top, while up from the
  // first changes nothing and still succeeds.
  EXPECT_EQ(Task("move", {"3", "down"}).exitCode, 0);       // last goes to the top: E A C
  EXPECT_EQ(Task("move", {"1", "up"}).exitCode, 0);         // first stays
  EXPECT_EQ(Task("move", {"3", "up"}).exitCode, 0);         // E C A
  EXPECT_EQ(Task("disable", {"2"}).exitCode, 0);
  EXPECT_EQ(Task("enable", {"3"}).exitCode, 0);
  EXPECT_EQ(Task("list", {"--no-header"}).out,
            "1\ton\tE\tstart\t-\t-\t/E\n"
            "2\toff\tC\tstart\t-\t-\t/C\n"
            "3\ton\tA\tstart\t-\t-\t/A\n");
}

TEST_F(TaskCliTest, RefusesAListWhoseSealDoesNotVerify) {
  ASSERT_EQ(Task("add", {"--name", "A", "--list", "/a"}).exitCode, 0);
  std::string bytes = ReadBytes(ListFile());
  // In little-endian UTF-16 the file ends with the bytes CR 0 LF 0, so the fourth byte from the
  // end is the low byte of the CR. A blank there is still white space to XML, which leaves the
  // seal as the reason to refuse.
  bytes[bytes.size() - 4] = ' ';  // a hand edit: the final CR becomes a blank
  WriteBytes(ListFile(), bytes);
  EXPECT_EQ(Task("list").exitCode, 1);
  EXPECT_EQ(Task("remove", {"1"}).exitCode, 1);
  const CliResult refused = Task("add", {"--name", "B", "--list", "/b"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("does not verify"), std::string::npos) << refused.err;
  // The refused commands must not write: an add that went through would put a fresh seal over the
  // hand edit.
  EXPECT_EQ(ReadBytes(ListFile()), bytes);

  fs::remove(ListFile() + ".hmac");  // a list without its seal is refused too
  EXPECT_EQ(Task("enable", {"1"}).exitCode, 1);
  EXPECT_EQ(ReadBytes(ListFile()), bytes);
  // No seal may appear either, since it would make the unsealed list pass from then on.
  EXPECT_FALSE(fs::exists(ListFile() + ".hmac"));
}

TEST_F(TaskCliTest, DirectoryComesFromTheRegistryWhichIsOnlyRead) {
  const fs::path hive = root_.path() / "registry" / "HKEY_LOCAL_MACHINE.reg";
  // Leaves out --dir, so that the command has to find the directory itself, but still names the
  // key.
  auto bare = [&](std::initializer_list<std::string> args) {
    std::vector<std::string> all = {"task"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--key-file", key_});
    return RunCli(all);
  };
  // Without the value, the program's own directory (TaskCliTest.WithoutDirOrValue...);
  // reading it creates nothing in the registry.
  const CliResult none = bare({"list"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_FALSE(fs::exists(hive));

  // The value is joined verbatim, so it carries its own trailing separator.
  {
    // Sets the value through the platform layer, under the same system root the commands use. The
    // block ends the key and the platform before the hive's bytes are taken for comparison.
    auto platform = platform::CreatePlatform();
    auto key = platform->registry->Open(platform::RootKey::LocalMachine, "SOFTWARE\\Velmora",
                                        platform::RegAccess::AllAccess, true);
    ASSERT_TRUE(key);
    ASSERT_TRUE((*key)->WriteString("task_manager_file_dir", lists_ + "/"));
  }
  const std::string hiveBefore = ReadBytes(hive.string());
  ASSERT_EQ(bare({"add", "--name", "R", "--list", "/r"}).exitCode, 0);
  // The entry was added through the registry value and is read back through --dir, so both must
  // lead to the same file.
  EXPECT_EQ(Task("list", {"--no-header"}).out, "1\ton\tR\tstart\t-\t-\t/r\n");
  EXPECT_EQ(ReadBytes(hive.string()), hiveBefore);
}

// A hive that does not parse is said as such, with its file and line, and the command
// acts on no directory at all: not the program's own, which a missing value would give.
TEST_F(TaskCliTest, AHiveThatDoesNotParseIsAnErrorNamingItsLine) {
  const fs::path hive = root_.path() / "registry" / "HKEY_LOCAL_MACHINE.reg";
  fs::create_directories(hive.parent_path());
  WriteBytes(hive, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Unrelated]\r\n\"broken\"\r\n");
  for (const std::string sub : {"list", "add"}) {
    std::vector<std::string> args = {"task", sub, "--key-file", key_};
    // add needs its required options here, or it would end with the usage code 64 and not with the
    // hive's error.
    if (sub == "add") args.insert(args.end(), {"--name", "A", "--list", "/a"});
    const CliResult run = RunCli(args);
    EXPECT_EQ(run.exitCode, 1) << sub;
    EXPECT_EQ(run.out, "") << sub;
    EXPECT_NE(run.err.find("its registry hive is malformed: registry hive " + hive.string() + " line 4: "),
              std::string::npos)
        << sub << ": " << run.err;
  }
}

TEST_F(TaskCliTest, UsageErrorsAndHelp) {
  ASSERT_EQ(Task("add", {"--name", "A", "--list", "/a"}).exitCode, 0);
  // 64 is for a command line that is wrong in itself, 1 for a well-formed one the list cannot
  // satisfy. With one entry, "remove 0" gives 64 because positions start at 1, while "remove 2"
  // gives 1.
  const struct {
    std::string sub;
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {"remove", {"0"}, 64},          {"remove", {"x"}, 64},
      {"remove", {}, 64},             {"remove", {"2"}, 1},
      {"enable", {"1", "2"}, 64},     {"move", {"1", "left"}, 64},
      {"move", {"5", "up"}, 1},       {"add", {"--name", "B"}, 64},
      {"add", {"--name", "B", "--list", "/b", "--freq", "hourly"}, 64},
      {"add", {"--name", "B", "--list", "/b", "--hour", "24"}, 64},
      {"add", {"--name", "B", "--list", "/b", "--day", "Someday"}, 64},
      {"list", {"--inactive"}, 64},   {"list", {"extra"}, 64},
      {"list", {"--dir="}, 64},  // not the root directory
      {"frobnicate", {}, 64},
  };
  for (const auto& c : cases) {
    const CliResult result = Task(c.sub, c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.sub << "\n" << result.err;
    EXPECT_NE(result.err, "") << c.sub;
    // Exactly one line break: an error is a single line, without the usage text after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_EQ(Task("list", {"--no-header"}).out, "1\ton\tA\tstart\t-\t-\t/a\n");  // nothing changed

  for (const char* sub : {"list", "add", "remove", "enable", "disable", "move"}) {
    for (const char* help : {"--help", "-h"}) {
      // Help is answered without --dir or --key-file.
      const CliResult shown = RunCli({"task", sub, help});
      EXPECT_EQ(shown.exitCode, 0) << sub;
      EXPECT_NE(shown.out.find("usage: velmora task"), std::string::npos) << sub;
      EXPECT_NE(shown.out.find("--key-file F"), std::string::npos) << sub;
    }
  }
  EXPECT_EQ(RunCli({"task", "--help"}).exitCode, 0);
  EXPECT_EQ(RunCli({"task"}).exitCode, 64);
  EXPECT_EQ(RunCli({"task", "list", "--dir"}).err,
            "velmora task list: --dir needs a directory (see 'velmora task list --help')\n");
}

TEST_F(TaskCliTest, AddStoresAnAbsolutePathAndWarnsOfAListTheServiceWouldRefuse) {
  const std::string work = dir_.File("work");
  const std::string list = work + "/objects.xml";
  CliResult missing;
  {
    // The working directory applies to this add alone; the later list command runs outside it and
    // must still print the full path.
    const WorkingDirectory cwd(work);
    missing = Task("add", {"--name", "Relative", "--list", "objects.xml"});
  }
  EXPECT_EQ(missing.exitCode, 0) << missing.err;  // added all the same
  EXPECT_NE(missing.err.find("warning: cannot open " + list + ": No such file"), std::string::npos) << missing.err;
  EXPECT_EQ(Task("list", {"--no-header"}).out, "1\ton\tRelative\tstart\t-\t-\t" + list + "\n");

  WriteBytes(list, "<objects/>");
  // The warning follows the state of the named list: missing, then without a seal, then sealed
  // with another key, and finally sealed with the fixture's key, when add says nothing.
  const CliResult unsealed = Task("add", {"--name", "B", "--list", list});
  EXPECT_NE(unsealed.err.find(list + ".hmac"), std::string::npos) << unsealed.err;
  const std::string otherKey = dir_.File("other.key");
  WriteBytes(otherKey, "another key of some length");
  fs::permissions(otherKey, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(RunCli({"seal", "--key-file", otherKey, list}).exitCode, 0);
  const CliResult foreign = Task("add", {"--name", "C", "--list", list});
  EXPECT_NE(foreign.err.find("does not match its seal"), std::string::npos) << foreign.err;
  ASSERT_EQ(RunCli({"seal", "--key-file", key_, list}).exitCode, 0);
  const CliResult sealed = Task("add", {"--name", "D", "--list", list});
  EXPECT_EQ(sealed.exitCode, 0);
  EXPECT_EQ(sealed.err, "");
}

TEST_F(TaskCliTest, NamesWithControlCharactersAreRefused) {
  for (const std::string name : {"tab\there", "line\nend", "cr\rhere", "bell\a", "del\x7f"}) {
    const CliResult refused = Task("add", {"--name", name, "--list", "/l.xml"});
    EXPECT_EQ(refused.exitCode, 64) << name;
    EXPECT_NE(refused.err.find("control character"), std::string::npos) << refused.err;
  }
  // None of the refused adds may have started a list.
  EXPECT_FALSE(fs::exists(ListFile()));
  // Letters beyond ASCII are accepted, and so is "&", which XML has to escape.
  EXPECT_EQ(Task("add", {"--name", "Grüße & ümlauts", "--list", "/l.xml"}).exitCode, 0);
}

TEST_F(TaskCliTest, NamesThatAreNoTextInTheCodePageAreRefusedNamingTheOption) {
  // Bytes that are no UTF-8 would come back from the stored UTF-16 as "?".
  const std::string bad = "caf\xE9";
  // 0xE9 opens a three-byte UTF-8 sequence, and nothing follows it. Each case puts the bad bytes
  // in one option and good text in the other, so the message must name the right one.
  for (const auto& [option, args] : {std::pair{"--name", std::vector<std::string>{"--name", bad, "--list", "/l.xml"}},
                                     std::pair{"--list", std::vector<std::string>{"--name", "ok", "--list", "/" + bad}}}) {
    const CliResult refused = Task("add", args);
    EXPECT_EQ(refused.exitCode, 64) << option;
    EXPECT_NE(refused.err.find(std::string(option) + " is not valid text"), std::string::npos) << refused.err;
  }
  EXPECT_FALSE(fs::exists(ListFile()));
}

TEST_F(TaskCliTest, ListPrintsAHeaderDashesForUnusedFieldsAndJson) {
  ASSERT_EQ(Task("add", {"--name", "Boot", "--list", "/b.xml"}).exitCode, 0);
  ASSERT_EQ(Task("add", {"--name", "Nightly", "--list", "/n.xml", "--freq", "daily", "--hour", "2"}).exitCode, 0);
  // The day is given as "sunday" and listed as "Sunday": input ignores this difference in case,
  // output has one spelling.
  ASSERT_EQ(Task("add", {"--name", "Sunday \"full\"", "--list", "/s.xml", "--freq", "weekly", "--day", "sunday",
                         "--hour", "23", "--inactive"}).exitCode, 0);
  EXPECT_EQ(Task("list").out,
            "index\tstate\tname\tfreq\tday\thour\tlist\n"
            "1\ton\tBoot\tstart\t-\t-\t/b.xml\n"
            "2\ton\tNightly\tdaily\t-\t2\t/n.xml\n"
            "3\toff\tSunday \"full\"\tweekly\tSunday\t23\t/s.xml\n");

  const CliResult json = Task("list", {"--format", "json"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  std::vector<nlohmann::json> records;
  std::istringstream lines(json.out);
  // The JSON output is one object per line, not an array, so each line is parsed on its own.
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(records.size(), 3u);
  // Unused fields are null here where the text form prints "-", and index and hour are numbers,
  // not strings.
  EXPECT_EQ(records[0], nlohmann::json({{"index", 1}, {"active", true}, {"name", "Boot"}, {"freq", "start"},
                                        {"day", nullptr}, {"hour", nullptr}, {"list", "/b.xml"}}));
  EXPECT_EQ(records[1].at("hour"), 2);
  EXPECT_TRUE(records[1].at("day").is_null());
  EXPECT_EQ(records[2].at("name"), "Sunday \"full\"");
  EXPECT_EQ(records[2].at("day"), "Sunday");
  EXPECT_EQ(records[2].at("active"), false);
  EXPECT_EQ(Task("list", {"--format", "yaml"}).exitCode, 64);
}

// A check value the task manager never writes (another writer's, sealed with velmora
// seal) is shown as the service treats it: only check 0 is off.
TEST_F(TaskCliTest, ListShowsACheckOtherThanZeroAsOnAsTheServiceRunsIt) {
  WriteBytes(ListFile(), "<?xml version=\"1.0\"?>\n<VLTaskList>"
                         "<Node check=\"9\" name=\"Nine\" path=\"/n.xml\" freq=\"0\" date=\"0\" time=\"0\"/>"
                         "<Node check=\"0\" name=\"Zero\" path=\"/z.xml\" freq=\"0\" date=\"0\" time=\"0\"/>"
                         "</VLTaskList>\n");
  // The list was written by hand, so it needs its seal before list will read it.
  ASSERT_EQ(RunCli({"seal", "--key-file", key_, ListFile()}).exitCode, 0);
  EXPECT_EQ(Task("list", {"--no-header"}).out,
            "1\ton\tNine\tstart\t-\t-\t/n.xml\n"
            "2\toff\tZero\tstart\t-\t-\t/z.xml\n");
}

// Neither --dir nor the registry value: the directory of the program, as the service and
// the task manager use it. A copy of the program in a directory of its own shows where.
TEST_F(TaskCliTest, WithoutDirOrRegistryValueTheListIsBesideTheProgram) {
  const std::string programDir = dir_.File("bin");
  fs::create_directory(programDir);
  const std::string program = programDir + "/velmora";
  // The program looks beside its own file, so a copy keeps the list out of the build directory. In
  // this process that place would be the test program's directory.
  fs::copy_file(VELMORA_CLI_PATH, program);
  const std::string env = SystemRootEnv();
  const RunResult added =
      testing::Run(program, {"task", "add", "--key-file", key_, "--name", "Beside", "--list", "/b.xml"}, env);
  EXPECT_EQ(added.exitCode, 0) << added.err;
  EXPECT_TRUE(fs::exists(programDir + "/vl_tm.xml"));
  EXPECT_TRUE(fs::exists(programDir + "/vl_tm.xml.hmac"));
  const RunResult listed = testing::Run(program, {"task", "list", "--key-file", key_, "--no-header"}, env);
  EXPECT_EQ(listed.out, "1\ton\tBeside\tstart\t-\t-\t/b.xml\n");
}

TEST_F(TaskCliTest, TheRealBinaryEditsTheSameList) {
  const std::string env = SystemRootEnv();
  const RunResult added =
      RunVelmora({"task", "add", "--dir", lists_, "--key-file", key_, "--name", "A", "--list", "/a"}, env);
  EXPECT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(added.out, "");
  // Uses the "=" spelling for the options that add was given as separate words; both must reach
  // the same list and key.
  const RunResult listed = RunVelmora({"task", "list", "--dir=" + lists_, "--key-file=" + key_}, env);
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, "index\tstate\tname\tfreq\tday\thour\tlist\n1\ton\tA\tstart\t-\t-\t/a\n");
  // The exit codes agree with the in-process cases: 1 for a position the list lacks, 64 for an
  // unknown subcommand.
  EXPECT_EQ(RunVelmora({"task", "remove", "--dir", lists_, "--key-file", key_, "7"}, env).exitCode, 1);
  EXPECT_EQ(RunVelmora({"task", "frobnicate"}, env).exitCode, 64);
}

}  // namespace
}  // namespace velmora::testing
