// SPDX-License-Identifier: Apache-2.0
// velmora watch, the real binary over real files: each kind of change is reported in a
// real-time check of its own, a burst is one report, changes lost to a full queue are
// said and found by the whole check that follows, and --format json numbers its records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <regex>

#include <nlohmann/json.hpp>

#include "sandbox.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A watched tree: files f0..f{n-1} in data/, listed with their directory and attributes,
// and `velmora watch` running over the list with its output in a file.
class WatchRun {
 public:
  explicit WatchRun(std::size_t files, std::vector<std::string> options = {}) {
    fs::create_directories(Data());
    fs::create_directories(sandbox_.Dir() / "lists");
    for (std::size_t i = 0; i < files; ++i) {
      WriteBytes(File(i), "content " + std::to_string(i) + "\n");
      fs::permissions(File(i), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read);
    }
    sandbox_.MustRunVelmora({"make-list", "-a", "sha256", "-o", List(), Data().string()});
    output_ = ::open(Output().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> args = {"watch", List()};
    args.insert(args.end(), options.begin(), options.end());
    pid_ = StartChild(sandbox_.Velmora(args), output_);
  }
  ~WatchRun() {
    if (pid_ > 0) StopChild(pid_, seconds(10));
    ::close(output_);
  }

  fs::path Data() const { return sandbox_.Work() / "data"; }
  std::string File(std::size_t i) const { return (Data() / ("f" + std::to_string(i))).string(); }
  fs::path Work() const { return sandbox_.Work(); }
  // Beside the tree, not above it: its directory's watch sees nothing of the tree.
  std::string List() const { return (sandbox_.Dir() / "lists" / "list.xml").string(); }
  fs::path Output() const { return sandbox_.Dir() / "watch.out"; }
  std::string Printed() const { return ReadAll(Output()); }

  // Waits until the output holds `part` `times` times or more.
  bool WaitFor(const std::string& part, std::size_t times = 1) const {
    return WaitUntil([&] { return Count(Printed(), part) >= times; }, seconds(20));
  }
  // Ends the watch with SIGTERM; its exit.
  ChildExit Stop() {
    ::kill(pid_, SIGTERM);
    const ChildExit exit = WaitChild(pid_);
    pid_ = -1;
    return exit;
  }

 private:
  Sandbox sandbox_;
  int output_ = -1;
  pid_t pid_ = -1;
};

constexpr const char* kCompletion = "Completion of the real-time check of the object list ";

TEST(WatchTest, EachKindOfChangeIsReportedInARealTimeCheckOfItsOwn) {
  WatchRun run(4);
  ASSERT_TRUE(run.WaitFor(kCompletion)) << run.Printed();
  EXPECT_NE(run.Printed().find("Start of the real-time check of the object list " + run.List() + ": every object"),
            std::string::npos)
      << run.Printed();

  struct Case {
    const char* what;
    std::function<void()> change;
    std::string line;
  };
  const std::string backup = run.File(2) + ".bak";
  const Case cases[] = {
      {"written", [&] { WriteBytes(run.File(0), "tampered\n"); }, "Object checksum is not correct: " + run.File(0)},
      {"removed", [&] { fs::remove(run.File(1)); }, "Object checksum is not correct: " + run.File(1)},
      {"new file", [&] { WriteBytes((run.Data() / "new").string(), "x"); },
       "New object found: " + (run.Data() / "new").string()},
      {"put back at once",
       [&] {
         fs::copy_file(run.File(2), backup);
         WriteBytes(run.File(2), "for a moment\n");
         fs::rename(backup, run.File(2));
       },
       "Object changed and restored: " + run.File(2)},
      {"mode", [&] { fs::permissions(run.File(3), fs::perms::owner_read); },
       "Object attributes changed: " + run.File(3) + " (mode 0644 -> 0400)"},
      {"list tampered", [&] { std::ofstream(run.List(), std::ios::app) << "<!-- -->"; },
       "Incorrect file format: " + run.List() + " or file is corrupted"},
  };
  std::size_t checks = 1;
  for (const Case& c : cases) {
    c.change();
    EXPECT_TRUE(run.WaitFor(c.line)) << c.what << ":\n" << run.Printed();
    if (std::string(c.what) == "list tampered") continue;
    EXPECT_TRUE(run.WaitFor(kCompletion, ++checks)) << c.what << ":\n" << run.Printed();
  }
  const ChildExit exit = run.Stop();
  EXPECT_EQ(exit.code, 1) << exit.Describe();
  // Each report once, in a frame: no check of an object runs twice for one change.
  EXPECT_EQ(Count(run.Printed(), "Object checksum is not correct: " + run.File(0)), 1u) << run.Printed();
}

// The directory above the watched one renamed and another put in its place: no change
// happens in the watched directory itself, and the files at the listed names are others.
TEST(WatchTest, ADirectoryAboveReplacedIsSeen) {
  WatchRun run(2);
  ASSERT_TRUE(run.WaitFor(kCompletion)) << run.Printed();
  fs::rename(run.Work(), run.Work().string() + ".old");
  fs::create_directories(run.Data());
  WriteBytes(run.File(0), "planted\n");
  WriteBytes(run.File(1), "content 1\n");
  EXPECT_TRUE(run.WaitFor("Object checksum is not correct: " + run.File(0))) << run.Printed();
}

TEST(WatchTest, ABurstOfWritesIsCheckedOnceAndNothingChangedExitsZero) {
  WatchRun quiet(2);
  ASSERT_TRUE(quiet.WaitFor(kCompletion)) << quiet.Printed();
  EXPECT_EQ(quiet.Stop().code, 0) << quiet.Printed();

  WatchRun run(2);
  ASSERT_TRUE(run.WaitFor(kCompletion)) << run.Printed();
  // One check for the burst, one more for each pause in it of a quiet window (200 ms)
  // and for each second it lasts: a loaded machine may pause the writer.
  using Clock = std::chrono::steady_clock;
  std::size_t allowed = 1;
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  for (int i = 0; i < 1000; ++i) {
    std::ofstream(run.File(0), std::ios::app) << i << '\n';
    const Clock::time_point now = Clock::now();
    if (now - last >= std::chrono::milliseconds(150)) ++allowed;
    last = now;
  }
  allowed += static_cast<std::size_t>((last - start) / std::chrono::seconds(1));
  ASSERT_TRUE(run.WaitFor("Object checksum is not correct: " + run.File(0))) << run.Printed();
  // A later change of another file is checked after the burst's check, so the burst's
  // reports are all in by then.
  WriteBytes(run.File(1), "later\n");
  ASSERT_TRUE(run.WaitFor("Object checksum is not correct: " + run.File(1))) << run.Printed();
  EXPECT_LE(Count(run.Printed(), "Object checksum is not correct: " + run.File(0)), allowed) << run.Printed();
}

TEST(WatchTest, ChangesBeyondTheQueueAreSaidAndFoundByAWholeCheck) {
  constexpr std::size_t kFiles = 40;
  WatchRun run(kFiles, {"--queue", "2"});
  ASSERT_TRUE(run.WaitFor(kCompletion)) << run.Printed();
  for (std::size_t i = 0; i < kFiles; ++i) WriteBytes(run.File(i), "all changed\n");
  ASSERT_TRUE(run.WaitFor("Changes may have been missed between ")) << run.Printed();
  ASSERT_TRUE(run.WaitFor("every object, after the lost changes")) << run.Printed();
  for (std::size_t i = 0; i < kFiles; ++i)
    EXPECT_TRUE(run.WaitFor("Object checksum is not correct: " + run.File(i))) << i << ":\n" << run.Printed();
  EXPECT_NE(run.Printed().find("more than 2 changed objects waited at once"), std::string::npos) << run.Printed();
}

// --format json and ecs (the records of the service's event file): a record per report,
// numbered for the run without a gap, each naming its list.
TEST(WatchTest, RecordsAreNumberedWithoutAGap) {
  using Pointer = nlohmann::json::json_pointer;
  const struct {
    const char* format;
    Pointer sequence, list, object, verdict;
    std::vector<Pointer> present;
  } forms[] = {
      {"json", Pointer("/sequence"), Pointer("/list"), Pointer("/object"), Pointer("/status"), {}},
      {"ecs", Pointer("/event/sequence"), Pointer("/velmora/list"), Pointer("/file/path"), Pointer("/event/action"),
       {Pointer("/@timestamp"), Pointer("/host/name")}},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.format);
    WatchRun run(3, {"--format", form.format});
    // Whether the first check or a real-time one finds them, each change is a record.
    WriteBytes(run.File(0), "changed\n");
    fs::remove(run.File(1));
    ASSERT_TRUE(run.WaitFor(run.File(0) + "\"")) << run.Printed();
    ASSERT_TRUE(run.WaitFor(run.File(1) + "\"")) << run.Printed();
    const ChildExit exit = run.Stop();
    EXPECT_EQ(exit.code, 1) << exit.Describe();
    std::istringstream lines(run.Printed());
    std::int64_t expected = 0;
    std::map<std::string, std::string> verdicts;
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json record = nlohmann::json::parse(line);
      EXPECT_EQ(record.at(form.sequence).get<std::int64_t>(), ++expected) << line;
      EXPECT_EQ(record.at(form.list), run.List()) << line;
      for (const Pointer& field : form.present) EXPECT_TRUE(record.contains(field)) << field << ": " << line;
      verdicts[record.at(form.object)] = record.at(form.verdict);
    }
    EXPECT_EQ(verdicts, (std::map<std::string, std::string>{{run.File(0), "changed"}, {run.File(1), "missing"}}));
  }
}

// Where the system names who made a change (fanotify, which needs root here), its report
// names the process and its user, in the log line and in the JSON record.
TEST(WatchTest, TheWriterOfAChangeIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "fanotify needs CAP_SYS_ADMIN; without it nobody is named";
  // The shell's own redirection writes the file: the writer is `sh`, of this user. It
  // stays a while (in the background), so that the watch finds it however loaded the
  // machine is; a writer that has ended by then is named by its pid alone.
  const auto writeWithShell = [](const std::string& file) {
    ASSERT_EQ(std::system(("/bin/sh -c 'printf changed > " + file + "; sleep 5; :' &").c_str()), 0);
  };
  const std::string user = std::to_string(::getuid());
  {
    WatchRun run(1);
    ASSERT_TRUE(run.WaitFor(kCompletion)) << run.Printed();
    writeWithShell(run.File(0));
    ASSERT_TRUE(run.WaitFor("Object checksum is not correct: " + run.File(0))) << run.Printed();
    ASSERT_TRUE(run.WaitFor(kCompletion, 2)) << run.Printed();
    const std::regex named("\\]: Object checksum is not correct: " + run.File(0) +
                           "\r\n\\[[^\\]]*\\]: Object changed by pid [0-9]+ \\(sh, uid " + user + "\\): " +
                           run.File(0) + "\r\n");
    EXPECT_TRUE(std::regex_search(run.Printed(), named)) << run.Printed();
  }
  WatchRun run(1, {"--format", "json"});
  // A change that the first check finds has no writer: change it again until the watch
  // reports one (the first check says nothing when it is done).
  const std::string object = "\"object\":" + nlohmann::json(run.File(0)).dump();
  for (std::size_t round = 1; round <= 5 && Count(run.Printed(), "\"writers\"") == 0; ++round) {
    writeWithShell(run.File(0) + "; printf " + std::to_string(round) + " >> " + run.File(0));
    ASSERT_TRUE(run.WaitFor(object, round)) << run.Printed();
  }
  ASSERT_TRUE(run.WaitFor("\"writers\"")) << run.Printed();
  const std::string printed = run.Printed();
  const std::string line = printed.substr(0, printed.find('\n', printed.find("\"writers\"")));
  const nlohmann::json record = nlohmann::json::parse(line.substr(line.rfind('\n') + 1));
  ASSERT_EQ(record.at("writers").size(), 1u) << line;
  EXPECT_EQ(record.at("writers")[0].at("command"), "sh") << line;
  EXPECT_EQ(record.at("writers")[0].at("uid"), ::getuid()) << line;
  EXPECT_GT(record.at("writers")[0].at("pid").get<std::int64_t>(), 0) << line;
}

}  // namespace
}  // namespace velmora::testing
