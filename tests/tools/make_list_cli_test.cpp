// SPDX-License-Identifier: Apache-2.0
// velmora make-list end to end: lists built by the real binary over real files and keys
// of a temporary system root, then verified by `velmora check-list` as the service would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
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

// Builds sealed lists with make-list over a few awkwardly named files and a registry key, then
// changes files, key, list or seal and compares what make-list --update and check-list report. The
// fixture's constructor supplies the files and the key's value; a test makes its own list, and
// CheckList verifies the one at list_. Further tests cover roots that cannot be read, entries that
// are passed over, control bytes in names, an interrupted replacement and the number of workers.
// The command runs in-process, except in one test that starts the real binary.
constexpr const char* kKeyName = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo & \"Co\"";

class MakeListCliTest : public CliWorkTest {
 protected:
  MakeListCliTest() : CliWorkTest("make-list test key\n") {
    // Made before the loop because one of the names lies in this directory.
    fs::create_directories(data_ + "/sub dir");
    for (const std::string& name : kNames) WriteBytes(data_ + "/" + name, "content of " + name);
    // The key is added under the short root HKLM, while lists and messages name it in full, as
    // kKeyName does. Its ampersand and quotes put the escaping in the XML to the test. EXPECT is
    // used because the ASSERT macros return from the function, which a constructor does not allow.
    EXPECT_EQ(Velmora({"reg", "add", "HKLM\\SOFTWARE\\Demo & \"Co\"", "/v", "v", "/d", "1", "/f"}).exitCode, 0);
  }

  // The messages of check-list's printed log lines; it exits 1 exactly when there are any.
  std::vector<std::string> CheckList() {
    const CliResult run = Velmora({"check-list", "--key-file", key_, list_});
    static const std::regex line(R"(\[[^\]]*\]: ([^\r\n]*)\r\n)");
    std::vector<std::string> messages;
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), line), end; it != end; ++it)
      messages.push_back((*it)[1]);
    // A run that failed without printing a log line would give an empty vector, just like a clean
    // one. Tying the exit code to the messages keeps the two apart for the callers that compare
    // with an empty vector.
    EXPECT_EQ(run.exitCode, messages.empty() ? 0 : 1) << run.err;
    return messages;
  }

  std::string Mismatch(const std::string& object) { return "Object checksum is not correct: " + object; }

  // Names that are hard to carry through XML: a run of blanks, both kinds of quotes, an ampersand,
  // angle brackets, letters outside ASCII, and a file in a subdirectory. Tests take the expected
  // number of objects from the size of this vector, so a name added here adjusts those counts.
  const std::vector<std::string> kNames = {"plain.txt", "two  blanks.txt", "quote\"s & 'apos'.txt",
                                           "<tag>.txt", "Grüße ж.txt", "sub dir/inner.txt"};
  const std::string data_ = dir_.File("data");
  // The lists directory is not made by the constructor: a test that writes here has to create it
  // first.
  const std::string list_ = dir_.File("lists/list.xml");
};

TEST_F(MakeListCliTest, RoundTripDetectsExactlyTheChangedFileOrKey) {
  fs::create_directories(dir_.File("lists"));
  // One list holds both files and a key, so the round trip covers both kinds of object under one
  // seal.
  const CliResult made = Velmora({"make-list", "-a", "sha256", "--key-file", key_, "-o", list_,
                                  data_, "HKLM\\SOFTWARE\\Demo & \"Co\""});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.err, "");  // no progress when stderr is not a terminal
  const std::string xml = ReadBytes(list_);
  EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << xml;
  EXPECT_NE(xml.find("name=\"Grüße ж.txt\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("path=\"HKEY_LOCAL_MACHINE\""), std::string::npos) << xml;
  EXPECT_EQ(CheckList(), std::vector<std::string>{});

  // One byte of one awkwardly named file.
  const std::string changed = data_ + "/quote\"s & 'apos'.txt";
  // Only the first letter changes, from c to C. The size stays the same, so it takes the checksum
  // to notice.
  WriteBytes(changed, "Content of quote\"s & 'apos'.txt");
  EXPECT_EQ(CheckList(), std::vector<std::string>{Mismatch(changed)});

  // Puts the original bytes back, so that the message expected next can come from the registry key
  // alone.
  WriteBytes(changed, "content of quote\"s & 'apos'.txt");
  // The value v goes from 1 to 2; /f overwrites it without asking. The message names the key, not
  // the value.
  ASSERT_EQ(Velmora({"reg", "add", "HKLM\\SOFTWARE\\Demo & \"Co\"", "/v", "v", "/d", "2", "/f"}).exitCode, 0);
  EXPECT_EQ(CheckList(), std::vector<std::string>{Mismatch(kKeyName)});
}

TEST_F(MakeListCliTest, ExcludedAndUnreadableObjectsAreLeftOutAndSaidSo) {
  WriteBytes(data_ + "/noise.log", "x");
  fs::create_directories(data_ + "/cache");
  WriteBytes(data_ + "/cache/c.bin", "x");
  // Written beside the data: the list and its seal must never list themselves.
  const std::string list = data_ + "/list.xml";
  // Leaves a list and its seal lying in the data directory, so that the second run really meets
  // them there.
  const CliResult first = Velmora({"make-list", "-a", "crc32", "--key-file", key_, "-o", list,
                                   "--exclude", "*.log", "--exclude=cache", data_});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // Needs --force because the list exists by now, and --keep-going because two of the roots do
  // not. The list is still written, and exit code 1 tells that something was left out.
  const CliResult made = Velmora({"make-list", "-a", "crc32", "--key-file", key_, "-o", list, "--force",
                                  "--keep-going", "--exclude", "*.log", "--exclude=cache", data_,
                                  data_ + "/absent.txt", "HKLM\\SOFTWARE\\Absent"});
  EXPECT_EQ(made.exitCode, 1);
  EXPECT_NE(made.err.find(data_ + "/absent.txt"), std::string::npos) << made.err;
  EXPECT_NE(made.err.find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Absent"), std::string::npos) << made.err;
  const std::string xml = ReadBytes(list);
  // Covers three reasons for being left out: the excludes, the list's own file, and the two roots
  // that do not exist. The search for inner.txt afterwards makes sure that an ordinary
  // subdirectory was not lost with them.
  for (const char* absent : {"noise.log", "c.bin", "list.xml", "absent.txt", "Absent"})
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent << "\n" << xml;
  EXPECT_NE(xml.find("inner.txt"), std::string::npos) << xml;
  // The excluded files are still on disk, yet they are not reported as new. Called directly
  // because CheckList reads list_, and this list lies elsewhere.
  const CliResult check = Velmora({"check-list", "--key-file", key_, list});
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.out, "");
}

TEST_F(MakeListCliTest, UpdateReportsChangesAndRebaselines) {
  fs::create_directories(dir_.File("lists"));
  ASSERT_EQ(Velmora({"make-list", "-a", "md5", "--key-file", key_, "-o", list_, data_,
                     "HKLM\\SOFTWARE\\Demo & \"Co\""}).exitCode, 0);
  // Three kinds of change before one update: an edited file, a removed file, and a value added to
  // the listed key.
  WriteBytes(data_ + "/plain.txt", "edited");
  fs::remove(data_ + "/<tag>.txt");
  ASSERT_EQ(Velmora({"reg", "add", "HKLM\\SOFTWARE\\Demo & \"Co\"", "/v", "w", "/d", "new"}).exitCode, 0);

  const CliResult update = Velmora({"make-list", "--update", list_, "--key-file", key_});
  EXPECT_EQ(update.exitCode, 0) << update.err;  // written: a missing object is one more change
  // The whole output is compared, so the order counts as well: files before the key, and the
  // missing one ahead of the edited one.
  EXPECT_EQ(update.out, "missing " + data_ + "/<tag>.txt\n" + "changed " + data_ + "/plain.txt\n" +
                            "changed " + kKeyName + "\n");
  EXPECT_EQ(CheckList(), std::vector<std::string>{});
  // Searches for the bare word because the angle brackets would stand escaped in the XML; a search
  // for the full name would find nothing even if the file were still listed.
  EXPECT_EQ(ReadBytes(list_).find("tag"), std::string::npos);

  // The second update has nothing to tell, so the first one took over the new checksums of both
  // the file and the key.
  const CliResult again = Velmora({"make-list", "--update", list_, "--key-file", key_});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "");
}

TEST_F(MakeListCliTest, UpdateRefusesAListWhoseSealDoesNotMatch) {
  fs::create_directories(dir_.File("lists"));
  ASSERT_EQ(Velmora({"make-list", "-a", "crc32", "--key-file", key_, "-o", list_, data_}).exitCode, 0);
  std::string xml = ReadBytes(list_);
  // Swaps one digit within nine characters, so the length of the list stays the same. If the text
  // were not there, replace would throw and fail the test.
  xml.replace(xml.find("check=\"1\""), 9, "check=\"0\"");
  WriteBytes(list_, xml);
  const std::string seal = ReadBytes(list_ + ".hmac");

  // The refusal must leave both files exactly as found. A fresh seal written here would turn the
  // altered list into an accepted baseline.
  const CliResult tampered = Velmora({"make-list", "--update", list_, "--key-file", key_});
  EXPECT_EQ(tampered.exitCode, 2);
  EXPECT_NE(tampered.err.find("does not match"), std::string::npos) << tampered.err;
  EXPECT_EQ(tampered.out, "");
  EXPECT_EQ(ReadBytes(list_), xml);
  EXPECT_EQ(ReadBytes(list_ + ".hmac"), seal);

  // A missing seal is refused with the same code as a wrong one, and the run does not create a
  // seal for a list it could not verify.
  fs::remove(list_ + ".hmac");
  const CliResult unsealed = Velmora({"make-list", "--update", list_, "--key-file", key_});
  EXPECT_EQ(unsealed.exitCode, 2);
  EXPECT_FALSE(fs::exists(list_ + ".hmac"));
}

TEST_F(MakeListCliTest, UsageErrors) {
  const CliResult help = Velmora({"make-list", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: velmora make-list -a ALG"), std::string::npos);
  // In turn: no algorithm, no output, no root, the algorithm none, an unknown algorithm, an
  // algorithm together with --update, an unknown option, and an option without its value.
  for (const std::initializer_list<std::string> args :
       {std::initializer_list<std::string>{"make-list", "-o", "l.xml", "f"},
        {"make-list", "-a", "sha256", "f"},
        {"make-list", "-a", "sha256", "-o", "l.xml"},
        {"make-list", "-a", "none", "-o", "l.xml", "f"},
        {"make-list", "-a", "md6", "-o", "l.xml", "f"},
        {"make-list", "--update", "l.xml", "-a", "md5"},
        {"make-list", "--bogus"},
        {"make-list", "-o"}}) {
    const CliResult run = Velmora(args);
    EXPECT_EQ(run.exitCode, 64) << run.err;
    EXPECT_NE(run.err.find("velmora make-list: "), std::string::npos) << run.err;
  }
  // Velmora runs in work_, so this is where the relative name l.xml would have ended up.
  EXPECT_FALSE(fs::exists(work_ + "/l.xml"));
}

TEST_F(MakeListCliTest, TheRealBinaryMakesAndUpdatesAList) {
  fs::create_directories(dir_.File("lists"));
  // The binary gets its system root through the shell prefix in VelmoraBinary and the in-process
  // runs through the fixture's environment variable. Both name the same directory, so the key
  // added in the constructor is visible to the binary too.
  const RunResult made = VelmoraBinary({"make-list", "-a=crc32", "--key-file", key_, "--output=" + list_,
                                        data_ + "/plain.txt", "HKLM\\SOFTWARE\\Demo & \"Co\""});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.err, "");
  // A list sealed by the binary is verified in-process, so the two have to agree on the form of
  // the list, the seal and the key.
  EXPECT_EQ(CheckList(), std::vector<std::string>{});
  WriteBytes(data_ + "/plain.txt", "edited");
  const RunResult update = VelmoraBinary({"make-list", "--update", list_, "--key-file", key_});
  EXPECT_EQ(update.exitCode, 0) << update.err;
  EXPECT_EQ(update.out, "changed " + data_ + "/plain.txt\n");
  EXPECT_EQ(VelmoraBinary({"make-list", "--bogus"}).exitCode, 64);
}

// The slip that used to replace a sealed baseline with an empty one: a mistyped root.
TEST_F(MakeListCliTest, AMistypedRootLeavesTheBaselineAsItWas) {
  fs::create_directories(dir_.File("lists"));
  ASSERT_EQ(Velmora({"make-list", "-a", "crc32", "--key-file", key_, "-o", list_, data_}).exitCode, 0);
  const std::string baseline = ReadBytes(list_);
  const std::string seal = ReadBytes(list_ + ".hmac");
  // One letter short of data: a path in the same directory at which nothing exists.
  const std::string typo = dir_.File("dta");

  // The list is there already and --force is not given, so the run ends with its own code 3 and
  // names the option that would allow it.
  const CliResult over = Velmora({"make-list", "-a", "crc32", "--key-file", key_, "-o", list_, typo});
  EXPECT_EQ(over.exitCode, 3);
  EXPECT_NE(over.err.find("--force"), std::string::npos) << over.err;

  // --force permits replacing the list but does not excuse a root that cannot be read: the run
  // ends with 1 and writes nothing.
  const CliResult forced = Velmora({"make-list", "-a", "crc32", "--key-file", key_, "-o", list_, "--force", typo});
  EXPECT_EQ(forced.exitCode, 1);
  EXPECT_NE(forced.err.find(typo + " cannot be read; nothing written"), std::string::npos) << forced.err;

  // A mistyped root beside a good one stops the run too, unless the rest is asked for.
  const CliResult mixed =
      Velmora({"make-list", "-a", "crc32", "--key-file", key_, "-o", list_, "--force", typo, data_});
  EXPECT_EQ(mixed.exitCode, 1);
  // Compared after all three attempts, so none of them may have touched the list or its seal.
  EXPECT_EQ(ReadBytes(list_), baseline);
  EXPECT_EQ(ReadBytes(list_ + ".hmac"), seal);
  EXPECT_EQ(CheckList(), std::vector<std::string>{});

  // With --keep-going the good root is listed and the list is written, but the exit code stays 1
  // because a root was left out.
  const CliResult rest = Velmora(
      {"make-list", "-a", "crc32", "--key-file", key_, "-o", list_, "--force", "--keep-going", typo, data_});
  EXPECT_EQ(rest.exitCode, 1);
  EXPECT_NE(rest.err.find(typo), std::string::npos) << rest.err;
  EXPECT_EQ(ReadBytes(list_), baseline);  // the same files, listed again
}

// A tree deeper than PATH_MAX: every directory entry is short enough, the full path is not.
TEST_F(MakeListCliTest, AFileBeyondThePathLimitIsNamedNotDropped) {
  const std::string deep = dir_.File("deep");
  fs::create_directory(deep);
  const std::string part(200, 'd');
  int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::size_t length = deep.size();
  // Each level adds 201 characters, the name and a slash. Where PATH_MAX is 4096, the loop stops
  // once the length has reached 3696: a start of 30 characters takes nineteen levels and ends at
  // 3849. Directories are made relative to the open parent, so the long path itself is not passed
  // to a system call here.
  while (length < PATH_MAX - 2 * part.size()) {
    ASSERT_EQ(::mkdirat(fd, part.c_str(), 0755), 0);
    // The child is opened while its parent is still open, since openat needs the parent. The
    // parent is closed before the assertion, so that a failure does not leave its descriptor open.
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    length += part.size() + 1;
  }
  // The last directory can still be listed; the file in it cannot be named by its full path.
  const std::string name = std::string(PATH_MAX - length, 'f');
  // Cut to 250 characters because a single name may usually have 255 bytes at most. It too is
  // created relative to the open directory.
  const int file = ::openat(fd, name.substr(0, 250).c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);

  // The second root is an ordinary file. It has to be in the list even though the run ends with 1:
  // without --keep-going, a file inside a root that cannot be read does not stop the writing as an
  // unreadable root does.
  const CliResult made = Velmora({"make-list", "-a", "crc32", "--key-file", key_, "-o", dir_.File("deep.xml"), deep,
                                  data_ + "/plain.txt"});
  EXPECT_EQ(made.exitCode, 1) << made.err;
  EXPECT_NE(made.err.find(name.substr(0, 250)), std::string::npos) << made.err;
  EXPECT_NE(made.err.find("File name too long"), std::string::npos) << made.err;
  EXPECT_NE(ReadBytes(dir_.File("deep.xml")).find("plain.txt"), std::string::npos);
  // remove_all cannot reach that deep by name; the tree goes by renaming its top away level by level.
  for (std::string top = deep; fs::exists(top + "/" + part);) {
    // One pass moves the second level out to "up", deletes the top that is now empty, and moves
    // "up" into its place. The tree gets one level shorter while the paths used stay short. The
    // loop ends at the innermost directory, which then lies at deep with the file still in it.
    fs::rename(top + "/" + part, dir_.File("up"));
    fs::remove_all(top);
    fs::rename(dir_.File("up"), top);
  }
}

TEST_F(MakeListCliTest, WhatIsPassedOverIsNamedAndDoesNotFailTheRun) {
  // Three entries that are no regular files: a link to a directory, a link to nothing and a pipe.
  // Opening the pipe for reading in the plain way would wait for a writer, so such a run would
  // hang here and not fail.
  fs::create_directory_symlink(data_ + "/sub dir", data_ + "/dirlink");
  fs::create_symlink(data_ + "/nowhere", data_ + "/dangling");
  ASSERT_EQ(::mkfifo((data_ + "/pipe").c_str(), 0600), 0);
  const CliResult made = Velmora({"make-list", "-a", "crc32", "--key-file", key_, "-o", dir_.File("l.xml"), data_});
  // Passing these over is normal for a tree, so the code is 0; a root that does not exist gives 1
  // even with --keep-going.
  EXPECT_EQ(made.exitCode, 0) << made.err;
  EXPECT_NE(made.err.find(data_ + "/dirlink: a link to a directory, not followed"), std::string::npos) << made.err;
  EXPECT_NE(made.err.find(data_ + "/dangling: a link that leads to no file"), std::string::npos) << made.err;
  EXPECT_NE(made.err.find(data_ + "/pipe: not a regular file"), std::string::npos) << made.err;
}

// A tree's usual links are counted where several share a reason, so that what was left
// out is not buried; -v names each; one of a kind is named as ever. The list made is
// counted on stdout.
TEST_F(MakeListCliTest, SeveralPassedOverForOneReasonAreCountedAndTheListIsCounted) {
  // Three directory links, one dangling link and two pipes: enough to have both reasons shared by
  // several entries and a reason with a single one.
  for (const char* name : {"dirlink1", "dirlink2", "dirlink3"}) fs::create_directory_symlink(data_ + "/sub dir", data_ + "/" + name);
  fs::create_symlink(data_ + "/nowhere", data_ + "/dangling");
  for (const char* name : {"pipe1", "pipe2"}) ASSERT_EQ(::mkfifo((data_ + "/" + name).c_str(), 0600), 0);
  const std::string list = dir_.File("l.xml");
  const CliResult made = Velmora({"make-list", "-a", "crc32", "--key-file", key_, "-o", list, data_});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  // Six objects for the six names in kNames; directories, links and pipes are not part of the
  // number.
  EXPECT_EQ(made.out, std::to_string(kNames.size()) + " objects listed in " + list + ".\n");
  // The single entry is named first and the counted groups follow. The whole of stderr is
  // compared, so naming one of the links or pipes in addition would fail.
  EXPECT_EQ(made.err, "velmora make-list: " + data_ + "/dangling: a link that leads to no file\n"
                      "velmora make-list: 3 links to directories not followed; -v lists them\n"
                      "velmora make-list: 2 pipes, devices or sockets not listed; -v lists them\n");

  // --force is needed because the list was written by the run before; -v must now replace both
  // counts with names.
  const CliResult verbose = Velmora({"make-list", "-a", "crc32", "--key-file", key_, "-o", list, "--force", "-v", data_});
  EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
  std::string named;
  // In the order of the names, with the reasons mixed and not grouped.
  for (const char* note : {"/dangling: a link that leads to no file", "/dirlink1: a link to a directory, not followed",
                           "/dirlink2: a link to a directory, not followed", "/dirlink3: a link to a directory, not followed",
                           "/pipe1: not a regular file (a pipe, device or socket)",
                           "/pipe2: not a regular file (a pipe, device or socket)"})
    named += "velmora make-list: " + data_ + note + "\n";
  EXPECT_EQ(verbose.err, named);

  // One object is one; --update tells its changes, not a count.
  const CliResult one = Velmora({"make-list", "-a", "crc32", "--key-file", key_, "-o", list, "--force", data_ + "/plain.txt"});
  EXPECT_EQ(one.out, "1 object listed in " + list + ".\n");
  EXPECT_EQ(Velmora({"make-list", "--update", list, "--key-file", key_}).out, "");
}

TEST_F(MakeListCliTest, UpdateWithRootsAddsNewFilesAndDryRunWritesNothing) {
  fs::create_directories(dir_.File("lists"));
  ASSERT_EQ(Velmora({"make-list", "-a", "sha256", "--key-file", key_, "-o", list_, data_}).exitCode, 0);
  WriteBytes(data_ + "/new.txt", "new");
  WriteBytes(data_ + "/plain.txt", "edited");
  const std::string before = ReadBytes(list_);

  // A root given to --update brings in files that the list does not have yet. Changes of listed
  // objects are printed before the additions, and differences do not raise the exit code.
  const CliResult dry = Velmora({"make-list", "--update", list_, "--key-file", key_, "--dry-run", data_});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out, "changed " + data_ + "/plain.txt\nadded " + data_ + "/new.txt\n");
  EXPECT_EQ(ReadBytes(list_), before);

  const CliResult json =
      Velmora({"make-list", "--update", list_, "--key-file", key_, "--format", "json", "--dry-run", data_});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  std::vector<nlohmann::json> records;
  std::istringstream lines(json.out);
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  // One record for the edited file, one for the new file and the closing summary; unchanged files
  // get none.
  ASSERT_EQ(records.size(), 3u) << json.out;
  EXPECT_EQ(records[0].at("status"), "changed");
  EXPECT_EQ(records[0].at("alg"), "sha256");
  EXPECT_NE(records[0].at("expected"), records[0].at("actual"));
  // sha256sum's form of what the files hold now.
  EXPECT_EQ(records[0].at("actual_hex"), "1fb9f4097256db2d7b1e13aff79cee44339891a31c556b9cf6093885773b3618");
  EXPECT_EQ(records[1].at("status"), "added");
  EXPECT_EQ(records[1].at("object"), data_ + "/new.txt");
  EXPECT_EQ(records[1].at("actual_hex"), "11507a0e2f5e69d5dfa40a62a1bd7b6ee57e6bcd85c67c9b8431b36fff21c437");
  // The dry run is what makes this false: the report tells of changes while the list stays as it
  // was.
  EXPECT_EQ(records[2].at("written"), false);
  EXPECT_EQ(records[2].at("summary").at("added"), 1);
  // Counts the list as it would become: the six files of the fixture and the new one make seven.
  EXPECT_EQ(records[2].at("summary").at("objects"), kNames.size() + 1);

  const CliResult update = Velmora({"make-list", "--update", list_, "--key-file", key_, data_});
  EXPECT_EQ(update.exitCode, 0) << update.err;
  // The real update must print just what the dry run announced, so that the preview can be relied
  // on word for word.
  EXPECT_EQ(update.out, dry.out);
  EXPECT_EQ(CheckList(), std::vector<std::string>{});
  EXPECT_NE(ReadBytes(list_).find("new.txt"), std::string::npos);
  // Naming the root again does not add its files a second time: what is listed by now counts as
  // unchanged.
  const CliResult again = Velmora({"make-list", "--update", list_, "--key-file", key_, data_});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "");
}

// A name is printed as the log writes it: a line end or a terminal escape in a file name
// can neither forge a line of the output nor drive the terminal.
TEST_F(MakeListCliTest, NamesArePrintedWithTheirControlBytesEscaped) {
  fs::create_directories(dir_.File("lists"));
  // Holds a line end followed by text that looks like a message of the command, and then the
  // escape sequence that clears a terminal.
  const std::string forged = data_ + "/a\nvelmora make-list: \x1b[2J.txt";
  WriteBytes(forged, "one");
  // This name travels another way: a pipe is passed over, so it appears in a note on stderr and
  // not among the changes on stdout.
  ASSERT_EQ(::mkfifo((data_ + "/pipe\r").c_str(), 0600), 0);
  const CliResult made = Velmora({"make-list", "-a", "md5", "--key-file", key_, "-o", list_, data_});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_NE(made.err.find(data_ + "/pipe\\r: not a regular file"), std::string::npos) << made.err;

  WriteBytes(forged, "two");
  for (const char* format : {"text", "json"}) {
    const CliResult update = Velmora({"make-list", "--update", list_, "--key-file", key_, "--format", format});
    EXPECT_EQ(update.exitCode, 0) << update.err;
    // The line end is missing from this set because the output's own lines end in one.
    EXPECT_EQ(update.out.find_first_of("\r\x1b"), std::string::npos) << update.out;
    if (std::string(format) == "text") {
      // The line end in the name appears as a backslash and n, and the escape byte as \x1B, so the
      // whole change stays on one line.
      EXPECT_EQ(update.out, "changed " + data_ + "/a\\nvelmora make-list: \\x1B[2J.txt\n");
    }
  }
}

// A dry run only reads: it takes no lock, so it settles nothing a killed writer left
// (here a staged list that verifies with the seal already renamed over the old one).
TEST_F(MakeListCliTest, ADryRunLeavesAnInterruptedReplacementAsItFindsIt) {
  fs::create_directories(dir_.File("lists"));
  ASSERT_EQ(Velmora({"make-list", "-a", "md5", "--key-file", key_, "-o", list_, data_}).exitCode, 0);
  // Copied before list_ is altered, so the staged file holds the bytes that the present seal was
  // made for.
  fs::copy_file(list_, list_ + ".new");
  const std::string old = ReadBytes(list_) + "<!-- the old list -->\n";
  // With the added XML comment, list_ no longer fits its seal. The seal and the staged copy belong
  // together, and list_ is the odd one out.
  WriteBytes(list_, old);
  WriteBytes(data_ + "/plain.txt", "edited");

  // An update of a list that does not fit its seal is refused with 2, as shown above. Here the run
  // succeeds and still finds the edited file, since a staged list that does verify lies beside it.
  const CliResult dry = Velmora({"make-list", "--update", list_, "--key-file", key_, "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out, "changed " + data_ + "/plain.txt\n");
  // Neither file has been moved or removed, and no lock file is left behind, so the interrupted
  // state is still there for a run that does write.
  EXPECT_EQ(ReadBytes(list_), old);
  EXPECT_TRUE(fs::exists(list_ + ".new"));
  EXPECT_FALSE(fs::exists(list_ + ".lock"));
}

// Whatever the number of hashing threads, making and updating a list print and write
// the same bytes: the list, its seal, stdout, stderr and the JSON report, with changed,
// new, missing, unreadable and registry-key entries among many files.
TEST_F(MakeListCliTest, EveryNumberOfWorkersMakesAndUpdatesTheSameList) {
  const std::string tree = dir_.File("tree");
  for (int i = 0; i < 7; ++i) fs::create_directories(tree + "/d" + std::to_string(i));
  // File i goes to directory i % 7 with i % 37 letters, so the sizes run from 0 to 36 and empty
  // files are among them. File 10, for example, is d3/f10.txt with ten letters.
  for (int i = 0; i < 400; ++i)
    WriteBytes(tree + "/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", std::string(i % 37, 'x'));
  ASSERT_EQ(Velmora({"reg", "add", "HKLM\\SOFTWARE\\Second", "/v", "w", "/d", "1", "/f"}).exitCode, 0);
  // Everything that a run leaves behind and that must not depend on the number of workers.
  struct Run {
    int exitCode;
    std::string out, err, list, seal;
  };
  // Puts "-j N" right after the command's name, so the argument lists below can be written without
  // it. List and seal are read after each run, which lets a dry run show that it left them alone.
  const auto run = [&](const std::string& workers, std::initializer_list<std::string> args, const std::string& list) {
    std::vector<std::string> words(args);
    words.insert(words.begin() + 1, {"-j", workers});
    const WorkingDirectory cwd(work_);
    const CliResult result = RunCli(words);
    return Run{result.exitCode, result.out, result.err, ReadBytes(list), ReadBytes(list + ".hmac")};
  };
  // Makes a list, alters the tree, previews the update, performs it and puts the tree back. The
  // restoring at the end matters: each number of workers has to start from the same files and the
  // same key, or the results could not be compared.
  const auto makeAndUpdate = [&](const std::string& workers) {
    const std::string list = dir_.File("list-" + workers + ".xml");
    std::vector<Run> runs;
    // The absent root stands between good ones, so with --keep-going the roots after it must still
    // be listed in their place.
    runs.push_back(run(workers, {"make-list", "-a", "sha256", "--key-file", key_, "-o", list, "--keep-going", tree,
                                 "HKLM\\SOFTWARE\\Demo & \"Co\"", tree + "/absent", "HKLM\\SOFTWARE\\Second",
                                 data_ + "/plain.txt"},
                       list));
    // Changed, missing, unreadable (a directory in a file's place), a changed key, new files.
    WriteBytes(tree + "/d3/f10.txt", "edited");
    WriteBytes(tree + "/d1/f99.txt", "edited");
    fs::remove(tree + "/d2/f2.txt");
    // A directory takes the file's place: the path exists, so it is not missing, but it cannot be
    // read as a file.
    fs::remove(tree + "/d4/f4.txt");
    fs::create_directory(tree + "/d4/f4.txt");
    WriteBytes(tree + "/d5/new.txt", "new");
    EXPECT_EQ(Velmora({"reg", "add", "HKLM\\SOFTWARE\\Second", "/v", "w", "/d", "2", "/f"}).exitCode, 0);
    // The dry run has to come before the real update, which would take over the changes and leave
    // nothing to report. It is also the run that covers the JSON form.
    runs.push_back(run(workers, {"make-list", "--update", list, "--key-file", key_, "--format", "json", "--dry-run", tree}, list));
    runs.push_back(run(workers, {"make-list", "--update", list, "--key-file", key_, tree}, list));
    // Back as it was for the next run.
    WriteBytes(tree + "/d3/f10.txt", std::string(10 % 37, 'x'));
    // Has to repeat the formula used to build the tree: 99 % 37 gives 25 letters, and 99 % 7 gives
    // directory d1.
    WriteBytes(tree + "/d1/f99.txt", std::string(99 % 37, 'x'));
    WriteBytes(tree + "/d2/f2.txt", std::string(2, 'x'));
    // The empty directory has to go before a file of the same name can be written.
    fs::remove(tree + "/d4/f4.txt");
    WriteBytes(tree + "/d4/f4.txt", std::string(4, 'x'));
    fs::remove(tree + "/d5/new.txt");
    EXPECT_EQ(Velmora({"reg", "add", "HKLM\\SOFTWARE\\Second", "/v", "w", "/d", "1", "/f"}).exitCode, 0);
    return runs;
  };
  // The run with one worker is the reference. The checks that follow make sure that it shows every
  // kind of change, because runs that all missed a kind would still be equal.
  const std::vector<Run> one = makeAndUpdate("1");
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[0].exitCode, 1) << one[0].err;  // the absent root is named and left out
  EXPECT_NE(one[0].err.find(tree + "/absent"), std::string::npos) << one[0].err;
  EXPECT_EQ(one[2].exitCode, 1) << one[2].err;  // the unreadable entry keeps its old checksum
  EXPECT_NE(one[2].out.find("changed " + tree + "/d3/f10.txt\n"), std::string::npos) << one[2].out;
  EXPECT_NE(one[2].out.find("missing " + tree + "/d2/f2.txt\n"), std::string::npos) << one[2].out;
  EXPECT_NE(one[2].out.find("unreadable " + tree + "/d4/f4.txt\n"), std::string::npos) << one[2].out;
  EXPECT_NE(one[2].out.find("changed HKEY_LOCAL_MACHINE\\SOFTWARE\\Second\n"), std::string::npos) << one[2].out;
  EXPECT_NE(one[2].out.find("added " + tree + "/d5/new.txt\n"), std::string::npos) << one[2].out;
  EXPECT_NE(one[1].out.find("\"status\":\"unreadable\""), std::string::npos) << one[1].out;
  for (const std::string workers : {"2", "16"}) {
    const std::vector<Run> many = makeAndUpdate(workers);
    ASSERT_EQ(many.size(), one.size());
    for (std::size_t step = 0; step < one.size(); ++step) {
      const auto same = [&](const std::string& a, const std::string& b) {
        // Each run writes a list of its own, named in the JSON report.
        static const std::regex named(R"(list-\d+\.xml)");
        // The lists are called list-1.xml, list-2.xml and list-16.xml. Turning each name into L
        // removes the one difference that is expected, and whatever else differs still fails.
        return std::regex_replace(a, named, "L") == std::regex_replace(b, named, "L");
      };
      EXPECT_EQ(many[step].exitCode, one[step].exitCode) << workers << " " << step;
      EXPECT_TRUE(same(many[step].out, one[step].out)) << workers << " " << step << "\n" << many[step].out;
      EXPECT_TRUE(same(many[step].err, one[step].err)) << workers << " " << step << "\n" << many[step].err;
      // Compared without that substitution: the list may not contain its own name, and the seal
      // may not depend on it.
      EXPECT_EQ(many[step].list, one[step].list) << workers << " " << step;
      EXPECT_EQ(many[step].seal, one[step].seal) << workers << " " << step;
    }
  }
}

}  // namespace
}  // namespace velmora::testing
