// SPDX-License-Identifier: Apache-2.0
// What a list made by make-list sees beside its entries' bytes: files that appear in the
// directories it records, with the excludes it was made with, found by check-list on
// every number of workers and re-baselined by make-list --update.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_work_fixture.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Runs make-list and check-list in-process over a small tree of real files and compares the exact
// messages, JSON records and exit codes. The constructor writes three files under data; a test
// seals a baseline over them, alters the tree and reads the outcome through Check, whose output
// Messages or Records takes apart. The list must exist before Check is called, and the change
// under test belongs between the two. Paths in the tree are built with Data, because the expected
// text holds them exactly as the commands print them.
class CoverageCliTest : public CliWorkTest {
 protected:
  // Each file holds its own relative path as its content, so data/a.txt contains the text
  // data/a.txt. No two of the files share their bytes, and a later step can recreate a file's
  // content from its name.
  CoverageCliTest() : CliWorkTest("coverage test key\n") {
    for (const char* dir : {"data/sub", "data/cache"}) fs::create_directories(dir_.File(dir));
    for (const char* file : {"data/a.txt", "data/sub/b.txt", "data/cache/c.bin"}) WriteBytes(Data(file), file);
  }

  // A path under the temporary directory, in the system's own form.
  std::string Data(const std::string& relative) const {
    // make_preferred turns the slashes into backslashes on Windows and changes nothing on POSIX.
    // Without it the expected messages would mix both separators there.
    return (dir_.path() / fs::path(relative).make_preferred()).string();
  }

  // Takes a vector where Velmora takes an initializer list, so that arguments can be put together
  // at run time. The working directory guard has to outlive the RunCli call, hence the named
  // local.
  CliResult RunInWork(const std::vector<std::string>& args) {
    const WorkingDirectory cwd(work_);
    return RunCli(args);
  }

  // The key and the list are the same for each call; only the worker count and the output form
  // vary. The defaults give the single-worker text run that the other runs are compared with.
  CliResult Check(const std::string& workers = "1", const std::string& format = "text") {
    return Velmora({"check-list", "--key-file", key_, "-j", workers, "--format", format, list_});
  }

  // The messages of check-list's log lines.
  static std::vector<std::string> Messages(const std::string& out) {
    // A log line is a bracketed prefix, a colon, a blank, the message and CR LF; the group
    // captures the message alone. Text of another shape is skipped by the search, so an empty
    // result means that no such line was found, not that nothing was printed.
    static const std::regex line(R"(\[[^\]]*\]: ([^\r\n]*)\r\n)");
    std::vector<std::string> messages;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) messages.push_back((*it)[1]);
    return messages;
  }

  // Expects one JSON value per line. A line that does not parse throws, which fails the calling
  // test.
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
  // The excludes are given here and nowhere else: the later checks pass none, so they must come
  // from the list. With the cache directory excluded, data/a.txt and data/sub/b.txt remain as the
  // two listed files.
  const CliResult made = Velmora({"make-list", "-a", "sha256", "--key-file", key_, "-o", list_, "--exclude", "*.log",
                                  "--exclude", "cache", Data("data")});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const CliResult clean = Check();
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  EXPECT_EQ(Messages(clean.out), std::vector<std::string>{});

  // Five files appear and two are to be reported: skip.log and also.log fall under *.log, and
  // y.bin lies in the excluded cache. The two new directories get no line of their own; the file f
  // inside them does.
  fs::create_directories(Data("data/sub/new dir/deeper"));
  for (const char* file : {"data/new.txt", "data/sub/new dir/deeper/f", "data/skip.log", "data/cache/y.bin",
                           "data/sub/new dir/also.log"})
    WriteBytes(Data(file), "new");
  const std::vector<std::string> found = {"New object found: " + Data("data/new.txt"),
                                          "New object found: " + Data("data/sub/new dir/deeper/f")};
  const CliResult one = Check("1");
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_EQ(Messages(one.out), found);
  // The four objects are the two listed files, both matched, and the two added ones. Neither
  // directories nor excluded files enter the count.
  EXPECT_NE(one.err.find("4 objects: 2 matched, 0 changed, 0 missing, 0 unreadable, 0 skipped, 2 added, 0 attributes_changed\n"),
            std::string::npos)
      << one.err;
  const CliResult json = Check("1", "json");
  const std::vector<nlohmann::json> records = Records(json.out);
  // Two added records, two for the matched files, which the text form does not print, and the
  // summary make five. The summary comes last, at index 4.
  ASSERT_EQ(records.size(), 5u) << json.out;
  // The directory records come first in the list, so do the files found in them.
  EXPECT_EQ(records[0], (nlohmann::json{{"object", Data("data/new.txt")}, {"kind", "file"}, {"status", "added"}}));
  EXPECT_EQ(records[4].at("summary").at("added"), 2);
  EXPECT_EQ(records[4].at("exit"), 1);
  // The output has to be the same to the byte as with one worker, so the order of the lines may
  // not depend on which thread ends first. Sixteen workers are also more than there are objects to
  // check.
  for (const std::string workers : {"2", "16"}) {
    EXPECT_EQ(Check(workers).out, one.out) << workers;
    EXPECT_EQ(Check(workers, "json").out, json.out) << workers;
  }

  // No roots and no excludes are given here: the directories and patterns recorded in the list
  // decide what is added. The new files are accepted, so this exits 0 where check-list exited 1
  // for the same tree.
  const CliResult updated = Velmora({"make-list", "--update", list_, "--key-file", key_});
  EXPECT_EQ(updated.exitCode, 0) << updated.err;
  EXPECT_EQ(updated.out, "added " + Data("data/new.txt") + "\nadded " + Data("data/sub/new dir/deeper/f") + "\n");
  const CliResult after = Check();
  EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
  // This directory did not exist when the list was first made. That a file in it is found shows
  // that the update recorded the new directory as well as its file.
  WriteBytes(Data("data/sub/new dir/deeper/g"), "newer");
  EXPECT_EQ(Messages(Check().out),
            std::vector<std::string>{"New object found: " + Data("data/sub/new dir/deeper/g")});
}

TEST_F(CoverageCliTest, ADirectoryThatIsGoneIsOneLineAndTheRestIsChecked) {
  ASSERT_EQ(Velmora({"make-list", "-a", "md5", "--key-file", key_, "-o", list_, Data("data")}).exitCode, 0);
  // Takes both a recorded directory and the listed file in it. The directory accounts for one line
  // and b.txt for its usual two, while the new file beside it is still found, so the check goes on
  // past the failure.
  fs::remove_all(Data("data/sub"));
  WriteBytes(Data("data/new.txt"), "new");
  const CliResult run = Check();
  EXPECT_EQ(run.exitCode, 1);
  const std::string b = Data("data/sub/b.txt");
  EXPECT_EQ(Messages(run.out),
            (std::vector<std::string>{"New object found: " + Data("data/new.txt"),
                                      "Unable to read directory " + Data("data/sub/"), "Unable to read " + b,
                                      "Object checksum is not correct: " + b}));
}

// Each change an administrator cares about, made after a baseline, is reported with its
// own line, as a warning event, with its JSON status, and nothing else is reported.
// `text` as a regular expression that matches it alone.
std::string Literal(const std::string& text) {
  // Puts a backslash before each character that has a meaning in a regular expression, so a.txt
  // becomes a\.txt. In the replacement, $& stands for the matched character. Windows paths need
  // this too, since their separators are backslashes.
  static const std::regex special(R"([\\.^$|()\[\]{}*+?])");
  return std::regex_replace(text, special, R"(\$&)");
}

// One row of the table below: a change to make after a clean baseline, and what check-list must
// then say. The lines are compared in order with the text output, and the statuses in order with
// the JSON records that are not matched. The two can differ in number: a deleted file gives two
// lines but the single status missing.
struct ChangeCase {
  const char* what;
  const char* attributes;  // make-list --attributes; nullptr: the default set
  std::function<void()> change;
  std::vector<std::string> lines;  // regular expressions, {f} the changed file's name
  std::vector<std::string> statuses;
};

// Each case runs the full cycle by itself: build the tree, make the list, see that it checks
// clean, apply the change, then check as text and as JSON.
TEST_F(CoverageCliTest, EveryChangeIsReportedByItsOwnLineAndNothingElse) {
  const std::string f = Data("data/a.txt");
  std::vector<ChangeCase> cases = {
      {"a file edited", nullptr, [&] { WriteBytes(f, "edited"); },
       {"Object checksum is not correct: {f}"}, {"changed"}},
      {"a file deleted", nullptr, [&] { fs::remove(f); },
       {"Unable to read {f}", "Object checksum is not correct: {f}"}, {"missing"}},
      {"a new file", nullptr, [&] { WriteBytes(Data("data/sub/new.txt"), "x"); },
       {"New object found: " + Literal(Data("data/sub/new.txt"))}, {"added"}},
      {"the modification time", "mtime",
       [&] { fs::last_write_time(f, fs::last_write_time(f) - std::chrono::hours(2)); },
       {R"(Object attributes changed: {f} \(mtime \d+\.\d{9} -> \d+\.\d{9}\))"}, {"attributes_changed"}},
      {"another file with the same bytes", "inode,links",
       [&] {
         // The copy gets the bytes that a.txt already has, and the rename puts it in place under
         // the old name. The checksum therefore agrees and the link count stays the same, which
         // leaves the inode as the one difference to report.
         WriteBytes(f + ".copy", "data/a.txt");
         fs::rename(f + ".copy", f);
       },
       {R"(Object attributes changed: {f} \(inode \S+ -> \S+\))"}, {"attributes_changed"}},
#ifndef _WIN32
      {"chmod 666", nullptr, [&] { fs::permissions(f, fs::perms(0666)); },
       {R"(Object attributes changed: {f} \(mode 0644 -> 0666\))"}, {"attributes_changed"}},
      {"the setuid bit", nullptr,
       [&] { fs::permissions(f, fs::perms::set_uid, fs::perm_options::add); },
       {R"(Object attributes changed: {f} \(mode 0644 -> 4644\))"}, {"attributes_changed"}},
      {"a link re-pointed to the same bytes", nullptr,
       [&] {
         // The twin holds what sub/b.txt holds, so the content read through the link is unchanged
         // and only its target differs. The twin is itself a new file in a recorded directory,
         // hence the added line before the link's.
         WriteBytes(Data("data/twin.txt"), "data/sub/b.txt");
         fs::remove(Data("data/link"));
         fs::create_symlink(Data("data/twin.txt"), Data("data/link"));
       },
       {"New object found: " + Literal(Data("data/twin.txt")),
        "Object attributes changed: " + Literal(Data("data/link")) + R"( \(link \S+b\.txt -> \S+twin\.txt\))"},
       {"added", "attributes_changed"}},
      {"a file turned into a link to the same bytes", nullptr,
       [&] {
         // As above, with the bytes of a.txt: the checksum still agrees when read through the
         // link, so the change of type is what has to show.
         WriteBytes(Data("data/twin.txt"), "data/a.txt");
         fs::remove(f);
         fs::create_symlink(Data("data/twin.txt"), f);
       },
       {"New object found: " + Literal(Data("data/twin.txt")),
        R"(Object attributes changed: {f} \(type file -> link; link none -> \S+twin\.txt\))"},
       {"added", "attributes_changed"}},
      {"an extended attribute", "xattrs",
       [&] { ASSERT_EQ(::setxattr(f.c_str(), "user.velmora", "v", 1, 0), 0) << "xattrs on this file system"; },
       {R"(Object attributes changed: {f} \(xattrs none -> user\.velmora=[0-9A-F]{64}\))"}, {"attributes_changed"}},
      {"a file replaced by a directory holding one", nullptr,
       [&] {
         // One path now fails in two ways: it cannot be read as a file, and its type and mode have
         // changed. With the new file inside, that makes four lines but three statuses, because
         // the two lines about reading belong to one record. The mode is set outright so that the
         // umask cannot alter the expected 0755.
         fs::remove(f);
         fs::create_directory(f);
         fs::permissions(f, fs::perms(0755));
         WriteBytes(f + "/inner", "x");
       },
       {"New object found: " + Literal(f + "/inner"), "Unable to read {f}", "Object checksum is not correct: {f}",
        R"(Object attributes changed: {f} \(type file -> dir; mode 0644 -> 0755\))"},
       {"added", "unreadable", "attributes_changed"}},
      {"a directory opened to all", nullptr,
       [&] { fs::permissions(Data("data/sub"), fs::perms(0777)); },
       {"Object attributes changed: " + Literal(Data("data/sub/")) + R"( \(mode 0755 -> 0777\))"}, {"attributes_changed"}},
#else
      {"the hidden flag", "flags", [&] { ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_HIDDEN)); },
       {R"(Object attributes changed: {f} \(flags none -> H\))"}, {"attributes_changed"}},
#endif
  };
#ifndef _WIN32
  // Giving a file away takes root, so for other users the case is left out of the table. A group
  // of -1 leaves the group as it is, which keeps the owner as the one attribute in the expected
  // line.
  if (::geteuid() == 0)
    cases.push_back({"the owner given away", nullptr,
                     [&] { ASSERT_EQ(::chown(f.c_str(), 65534, static_cast<gid_t>(-1)), 0); },
                     {R"(Object attributes changed: {f} \(owner root -> \S+\))"}, {"attributes_changed"}});
#endif
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The list lies in data, so this also clears away the list and seal of the case before, and
    // make-list below needs no --force.
    fs::remove_all(Data("data"));
    fs::create_directories(Data("data/sub"));
    for (const char* file : {"data/a.txt", "data/sub/b.txt"}) WriteBytes(Data(file), file);
#ifndef _WIN32
    // Modes are set explicitly because those of newly made files follow the umask, and the
    // expected lines name 0644 and 0755.
    fs::permissions(f, fs::perms(0644));
    fs::permissions(Data("data/sub"), fs::perms(0755));
    fs::create_symlink(Data("data/sub/b.txt"), Data("data/link"));
#endif
    fs::remove(list_);
    std::vector<std::string> make = {"make-list", "-a", "sha256", "--key-file", key_, "-o", list_, Data("data")};
    // Inserted before the last argument, so that the root stays at the end: "-o list --attributes
    // mtime data".
    if (c.attributes != nullptr) make.insert(make.end() - 1, {"--attributes", c.attributes});
    const CliResult made = RunInWork(make);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // A baseline that does not check clean would mix lines of the setup with those of the change.
    ASSERT_EQ(Check().exitCode, 0);
    c.change();

    const CliResult text = Check();
    EXPECT_EQ(text.exitCode, 1);
    const std::vector<std::string> messages = Messages(text.out);
    // Stops the test on a difference, because the loop below indexes c.lines by message. An extra
    // message fails here, which is the "nothing else" of the test's name.
    ASSERT_EQ(messages.size(), c.lines.size()) << text.out;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      // The file's name is filled in escaped, and regex_match demands that the whole message fits,
      // not just a part of it.
      const std::string pattern = std::regex_replace(c.lines[i], std::regex(R"(\{f\})"), Literal(f));
      EXPECT_TRUE(std::regex_match(messages[i], std::regex(pattern))) << messages[i] << "\n  !~ " << pattern;
    }
    std::vector<std::string> statuses;
    // A record that carries no status is passed over. The tree has not been touched since the text
    // run, so both forms describe the same state.
    for (const nlohmann::json& record : Records(Check("1", "json").out))
      if (record.contains("status") && record.at("status") != "matched") statuses.push_back(record.at("status"));
    EXPECT_EQ(statuses, c.statuses);
#ifndef _WIN32
    // Every line is also a warning event (type 2) of the command line's source.
    const std::string events = ReadBytes(dir_.File("system/eventlog/Application.log"));
    // The event log lies outside data and is not cleared between cases, so each message is
    // searched for in it and the file is not compared as a whole.
    for (const std::string& message : messages) {
      // The line before a file's checksum line is none of its own, as ever.
      if (message.starts_with("Unable to read /")) continue;
      // The slash in the condition above confines the exception to lines that name a file by its
      // absolute path; a line beginning "Unable to read directory" is still looked for.
      EXPECT_NE(events.find("\tvelmora\t2\t0\t1\t" + message + "\n"), std::string::npos) << message;
    }
#endif
  }
}

}  // namespace
}  // namespace velmora::testing
