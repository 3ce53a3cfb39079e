// SPDX-License-Identifier: Apache-2.0
// The real VLService program on POSIX: installed, configured and fed with the velmora
// CLI in a temporary system root, run until its first task is logged, stopped by
// SIGTERM, uninstalled.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/syslog_sink.h"
#include "support/wait.h"
#include "support/fixed_clock.h"
#include "support/held_opens.h"

// POSIX leaves the declaration to the program. The spawn calls below hand this environment on,
// which is how the service gets the variables that the fixture sets.
extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::RunVelmora;
using testing::TempDir;
using testing::WaitUntil;
using testing::WriteBytes;

// The brackets, the date, the dash, the time and the closing colon with its space: 1 + 10 + 3 + 8
// + 1 + 2 = 25. The tests cut this many characters to compare messages without their time.
constexpr std::size_t kStampLength = 25;  // "[DD.MM.YYYY - hh:mm:ss]: "


// The exit status of `pid` once it ended within `limit`, else -1 (and it is killed).
int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  // Polls instead of blocking, so a service that ignores its stop signal fails the test rather
  // than hanging it. The process is reaped on either path, and after a timeout it is killed first,
  // so no service outlives its test.
  int status = 0;
  // With WNOHANG waitpid returns 0 while the child still runs; the pid comes back once the child
  // has ended and `status` is filled.
  const bool ended = WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  // A process ended by a signal also gives -1. A service that dies of SIGTERM instead of handling
  // it therefore fails the tests, which expect 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The message of the last line without stamp and line end, or an empty text if the log does not
// end in a complete line. The last line has to carry a full stamp.
std::string LastLogMessage(const std::string& log) {
  if (!log.ends_with("\r\n")) return "";
  // Starting at size - 3 passes over the line end that closes the log and finds the one before it.
  // A log with a single line has none, and the line then starts at 0.
  const std::size_t start = log.rfind("\r\n", log.size() - 3);
  const std::size_t line = start == std::string::npos ? 0 : start + 2;
  // For a single line "Service start." the size is 25 + 14 + 2 = 41, and 41 - 2 - 0 - 25 leaves
  // the 14 characters of the message.
  return log.substr(line + kStampLength, log.size() - 2 - line - kStampLength);
}

// Gives each test its own system root and its own work directory for the key, the logs, the task
// list and the data. The settings reach the CLI and the service through the environment, so the
// constructor has to set them before a program is started. The members are built before the
// constructor body, so the directories and the syslog sink are ready by then.
class ServiceEndToEnd : public ::testing::Test {
 protected:
  ServiceEndToEnd() {
    ::setenv("VELMORA_SYSTEM_ROOT", root_.path().c_str(), 1);
    // The CLI and the service are given the same key file, so what the one seals the other can
    // verify.
    key_ = work_.Prefix() + "seal.key";
    WriteBytes(key_, "end-to-end key\n");
    ::chmod(key_.c_str(), 0600);
    ::setenv("VELMORA_SEAL_KEY_FILE", key_.c_str(), 1);
    for (const char* dir : {"logs", "tasks", "data"}) fs::create_directory(work_.path() / dir);
  }
  // The variables belong to the test process, not to the fixture, and would otherwise be inherited
  // by programs that later tests start.
  ~ServiceEndToEnd() override {
    ::unsetenv("VELMORA_SYSTEM_ROOT");
    ::unsetenv("VELMORA_SEAL_KEY_FILE");
  }

  // Runs a setup command that has to succeed. The ASSERT leaves this helper only: the test is
  // marked as failed but goes on with its next line.
  void Velmora(std::initializer_list<std::string> args) {
    const auto result = RunVelmora(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  // The exit code is dropped here; a test that needs it calls RunVelmora itself.
  std::string Status() { return RunVelmora({"service-status"}).out; }

  // Starts the program without switches, which makes it run as the service, and returns without
  // waiting for it. Callers must check that the pid is positive before they signal it: kill with
  // -1 would go to every process that the user may signal.
  pid_t StartService() {
    char* const argv[] = {const_cast<char*>(VELMORA_SERVICE_PATH), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, so 0 is the success value.
    EXPECT_EQ(::posix_spawn(&pid, VELMORA_SERVICE_PATH, nullptr, nullptr, argv, environ), 0);
    return pid;
  }

  TempDir root_, work_;
  testing::SyslogSink syslog_;  // named in the environment the programs inherit
  std::string key_;
};

TEST_F(ServiceEndToEnd, InstallRunStopUninstall) {
  const std::string data = work_.Prefix() + "data/", logs = work_.Prefix() + "logs/";
  const std::string tasks = work_.Prefix() + "tasks/", list = work_.Prefix() + "system.xml";
  WriteBytes(data + "kept.txt", "unchanged content");
  WriteBytes(data + "changed.txt", "changed content");
  const auto hashed = RunVelmora({"hash", "-a", "sha1", data + "kept.txt"});
  ASSERT_EQ(hashed.exitCode, 0) << hashed.err;
  // The hash command prints the hash, a tab and more text; the list needs the part before the tab.
  const std::string keptHash = hashed.out.substr(0, hashed.out.find('\t'));
  // Both items carry the hash of kept.txt. The sizes 17 and 15 are the true lengths of the two
  // texts, so changed.txt differs from its entry in the hash alone.
  WriteBytes(list, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<List>\r\n"
                   "<Item check=\"1\" hash=\"" + keptHash + "\" name=\"kept.txt\" path=\"" + data +
                   "\" size=\"17\" alg=\"6\" obj=\"0\"/>\r\n"
                   "<Item check=\"1\" hash=\"" + keptHash + "\" name=\"changed.txt\" path=\"" + data +
                   "\" size=\"15\" alg=\"6\" obj=\"0\"/>\r\n</List>\r\n");
  // The seal has to follow the last write to the list, since it covers the bytes of the file.
  Velmora({"seal", list});
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "log_dir", "/d", logs});
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "task_manager_file_dir", "/d", tasks});
  Velmora({"task", "add", "--name", "System", "--list", list});

  const auto installed = testing::Run(VELMORA_SERVICE_PATH, {"/INSTALL", "/SILENT"});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  // /SILENT suppresses the success message; the uninstall below runs without it and prints one.
  EXPECT_EQ(installed.out, "");
  EXPECT_EQ(Status(), "Service status: not started\n");

  const pid_t pid = StartService();
  ASSERT_GT(pid, 0);
  const std::string done = "Completion of the task System. Successfully.";
  // The result is kept and asserted only after the service has been stopped. An ASSERT here would
  // leave the test at once with the service still running.
  const bool ran = WaitUntil([&] { return ReadBytes(logs + "vl_service.log").find(done) != std::string::npos; },
                             std::chrono::seconds(20));
  EXPECT_EQ(Status(), "Service status: is working\n");
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(5)), 0);
  ASSERT_TRUE(ran) << ReadBytes(logs + "vl_service.log");

  const std::string log = ReadBytes(logs + "vl_service.log");
  // Written as escaped bytes because the log holds this line in a single-byte encoding; the
  // comparison then does not depend on the encoding of this source file. The task was added
  // without a schedule, and its name is still followed by a tag.
  const std::string start = "\xD1\xF2\xE0\xF0\xF2 \xE7\xE0\xE4\xE0\xED\xE8\xFF System[\xE5\xE6\xE5\xE4\xED\xE5\xE2\xED\xEE\xE5]\r\n";
  // 16 characters are the 14 of the message and its line end, so the first line must hold nothing
  // more.
  EXPECT_EQ(log.substr(kStampLength, 16), "Service start.\r\n");
  const std::size_t startAt = log.find(start);
  const std::size_t mismatchAt = log.find("Object checksum is not correct: " + data + "changed.txt\r\n");
  ASSERT_NE(startAt, std::string::npos);
  ASSERT_NE(mismatchAt, std::string::npos);
  // The mismatch has to lie between the start and the completion of its task. The completion still
  // says "Successfully", because a differing object is a finding and not a failure of the task.
  EXPECT_LT(startAt, mismatchAt);
  EXPECT_LT(mismatchAt, log.find(done));
  // An object that matches leaves no line at all.
  EXPECT_EQ(log.find("kept.txt"), std::string::npos);
  EXPECT_EQ(LastLogMessage(log), "Completion of the service.");

  // The event log of the service is a text file below the temporary system root, one record per
  // line with tabs between the fields.
  const std::string events = ReadBytes(root_.path() / "eventlog" / "Application.log");
  EXPECT_NE(events.find("\tVLService\t0\t0\t1\tService start.\n"), std::string::npos) << events;
  // A changed object is a warning (type 2), in the event log and in syslog.
  EXPECT_NE(events.find("\tVLService\t2\t0\t1\tObject checksum is not correct: " + data + "changed.txt\n"),
            std::string::npos) << events;
  // The start, the mismatch and the end of the service are sent in this order, so index 1 is the
  // mismatch.
  const auto datagrams = syslog_.Messages(3);
  ASSERT_EQ(datagrams.size(), 3u);
  // A syslog priority is the facility times 8 plus the severity: 3 * 8 + 4 = 28 is a warning of a
  // daemon.
  EXPECT_TRUE(datagrams[1].starts_with("<28>")) << datagrams[1];
  EXPECT_TRUE(datagrams[1].ends_with(" VLService[" + std::to_string(pid) + "]: Object checksum is not correct: " +
                                     data + "changed.txt"))
      << datagrams[1];
  EXPECT_TRUE(events.ends_with("\tVLService\t0\t0\t1\tCompletion of the service.\n")) << events;
  EXPECT_EQ(Status(), "Service status: not started\n");

  // The switch is given with a dash and in lower case here, while the install above used a slash
  // and capitals; both forms are accepted.
  const auto uninstalled = testing::Run(VELMORA_SERVICE_PATH, {"-uninstall"});
  ASSERT_EQ(uninstalled.exitCode, 0) << uninstalled.err;
  EXPECT_EQ(uninstalled.out, "Service uninstalled successfully.\n");
  // Uninstalling must also remove the registry key of the event source, so the query has to fail.
  EXPECT_NE(RunVelmora({"reg", "query", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\VLService"})
                .exitCode,
            0);
  // A service that is not defined is a valid answer of the status command, hence exit code 0.
  const auto notDefined = RunVelmora({"service-status"});
  EXPECT_EQ(notDefined.out, "Service status: not defined\n");
  EXPECT_EQ(notDefined.exitCode, 0);
}

// The real service ticking every 3 seconds over a task list tampered with for several
// ticks: the log has the line on every tick, the event log and syslog one error when the
// tampering appears and one information event when the list verifies again.
TEST_F(ServiceEndToEnd, ATamperedTaskListIsOneEventPerChangeOfState) {
  const std::string logs = work_.Prefix() + "logs/", tasks = work_.Prefix() + "tasks/";
  const std::string list = work_.Prefix() + "empty.xml";
  // A list without objects gives a task that has nothing to report, so the events in between come
  // from the task list alone.
  WriteBytes(list, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<List/>\r\n");
  Velmora({"seal", list});
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "log_dir", "/d", logs});
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "task_manager_file_dir", "/d", tasks});
  Velmora({"task", "add", "--name", "Boot", "--list", list});
  const std::string taskList = tasks + "vl_tm.xml";
  // Read after the task was added. Writing exactly these bytes back is what makes the seal match
  // again.
  const std::string original = ReadBytes(taskList);
  const std::string mismatch = "Incorrect file format: " + taskList;
  // Counts the occurrences in the whole log, which is read afresh on each call, so it can be
  // polled while the service writes.
  const auto count = [&](const std::string& text) {
    const std::string log = ReadBytes(logs + "vl_service.log");
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  const auto eventsFile = root_.path() / "eventlog" / "Application.log";

  const pid_t pid = StartService();
  ASSERT_GT(pid, 0);
  // The first run has to be complete before the file is touched; otherwise the tampering could hit
  // the tick that should run the task.
  const bool ranFirst =
      WaitUntil([&] { return count("Completion of the task Boot.") == 1; }, std::chrono::seconds(15));
  // One added space leaves the XML as valid as before but changes the sealed bytes.
  WriteBytes(taskList, original + " ");
  // Three lines mean that at least three ticks saw the tampering, which is needed to show that the
  // repeats add no further events. At 3 seconds a tick this takes about 9 of the 20 seconds.
  const bool tampered = WaitUntil([&] { return count(mismatch) >= 3; }, std::chrono::seconds(20));
  WriteBytes(taskList, original);
  const bool repaired = WaitUntil(
      [&] { return ReadBytes(eventsFile).find("verifies again.") != std::string::npos; }, std::chrono::seconds(10));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(5)), 0);
  ASSERT_TRUE(ranFirst && tampered && repaired) << ReadBytes(logs + "vl_service.log");

  const std::string events = ReadBytes(eventsFile);
  std::vector<std::string> service;
  // Splits the file into records and keeps those of the service, from the source name on, so that
  // the time before it does not enter the comparison. It relies on a line feed at the end of each
  // record.
  for (std::size_t line = 0; line < events.size();) {
    const std::size_t end = events.find('\n', line);
    const std::string record = events.substr(line, end - line);
    const std::size_t source = record.find("\tVLService\t");
    if (source != std::string::npos) service.push_back(record.substr(source + 1));
    line = end + 1;
  }
  // The types follow the change of state: 1 for the error when the tampering appears, 4 for the
  // information when the list verifies again. The run of the task itself is in the log but is not
  // an event.
  const std::vector<std::string> expected = {
      "VLService\t0\t0\t1\tService start.", "VLService\t1\t0\t1\t" + mismatch,
      "VLService\t4\t0\t1\tTask list " + taskList + " verifies again.", "VLService\t0\t0\t1\tCompletion of the service."};
  EXPECT_EQ(service, expected);
  const auto datagrams = syslog_.Messages(4);
  ASSERT_EQ(datagrams.size(), 4u);
  // With the daemon facility, 3 * 8, the severities are 6 for information and 3 for an error: 30
  // and 27.
  const char* priorities[] = {"<30>", "<27>", "<30>", "<30>"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(datagrams[i].starts_with(priorities[i])) << datagrams[i];
    // The message is the last field of the expected record, so the text after the last tab is what
    // syslog must carry too.
    const std::string message = expected[i].substr(expected[i].rfind('\t') + 1);
    EXPECT_TRUE(datagrams[i].ends_with(" VLService[" + std::to_string(pid) + "]: " + message)) << datagrams[i];
  }
}

// An object list (with the files it names) sealed by the velmora CLI: `files` are names
// in `dir`, each listed with `hash` as its SHA-1 text.
std::string SealedObjectList(const std::string& list, const std::string& dir,
                             const std::vector<std::string>& files, const std::string& hash) {
  // The size is written as 17 for each file, the length of "unchanged content", so a file that is
  // meant to match needs that length as well as the hash.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<List>\r\n";
  for (const std::string& file : files)
    xml += "<Item check=\"1\" hash=\"" + hash + "\" name=\"" + file + "\" path=\"" + dir +
           "\" size=\"17\" alg=\"6\" obj=\"0\"/>\r\n";
  WriteBytes(list, xml + "</List>\r\n");
  const auto sealed = RunVelmora({"seal", list});
  // A failure is recorded but the path is still returned, so that the call can stand inside an
  // expression.
  EXPECT_EQ(sealed.exitCode, 0) << sealed.err;
  return list;
}

// A pipe and a link to /dev/zero in the place of listed files, a pipe in the place of a
// task's list and then of the task list itself: nothing is waited for or read without
// end. The objects are unreadable, the list's task ends as a corrupt list's does, the
// tasks after them run, the ticks go on, and SIGTERM ends the service.
TEST_F(ServiceEndToEnd, FilesThatAreNotRegularEndTheirTaskNotTheTicks) {
  const std::string data = work_.Prefix() + "data/", logs = work_.Prefix() + "logs/";
  const std::string tasks = work_.Prefix() + "tasks/";
  WriteBytes(data + "kept.txt", "unchanged content");
  // Opening a pipe for reading blocks until a writer comes, and none does here; reading /dev/zero
  // has no end. A service that treated either as a plain file would hang in its tick.
  ASSERT_EQ(::mkfifo((data + "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", data + "zero");
  const auto hashed = RunVelmora({"hash", "-a", "sha1", data + "kept.txt"});
  ASSERT_EQ(hashed.exitCode, 0) << hashed.err;
  const std::string keptHash = hashed.out.substr(0, hashed.out.find('\t'));
  // kept.txt matches this hash and leaves no line; the other two cannot be read and must be
  // reported.
  const std::string odd = SealedObjectList(work_.Prefix() + "odd.xml", data, {"kept.txt", "pipe", "zero"}, keptHash);
  const std::string piped = work_.Prefix() + "piped.xml";
  // The pipe gets a seal file of its own, so the task fails on the list itself and not on a
  // missing seal.
  fs::copy_file(odd + ".hmac", piped + ".hmac");
  ASSERT_EQ(::mkfifo(piped.c_str(), 0600), 0);
  // A sound task after the two odd ones, whose completion shows that the tick went on past them.
  const std::string last = SealedObjectList(work_.Prefix() + "last.xml", data, {"kept.txt"}, keptHash);
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "log_dir", "/d", logs});
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "task_manager_file_dir", "/d", tasks});
  Velmora({"task", "add", "--name", "Odd", "--list", odd});
  Velmora({"task", "add", "--name", "Piped", "--list", piped});
  Velmora({"task", "add", "--name", "Last", "--list", last});
  const std::string log = logs + "vl_service.log", taskList = tasks + "vl_tm.xml";
  const auto logged = [&](const std::string& line) { return ReadBytes(log).find(line) != std::string::npos; };

  const pid_t pid = StartService();
  ASSERT_GT(pid, 0);
  const bool ran = WaitUntil([&] { return logged("Completion of the task Last. Successfully."); },
                             std::chrono::seconds(20));
  // The task list is replaced only after the last task has finished, so the three tasks have been
  // run from the regular file. The next tick then finds a pipe at the same path.
  fs::remove(taskList);
  ASSERT_EQ(::mkfifo(taskList.c_str(), 0600), 0);
  // The line end in the pattern sets this message apart from the one for object lists, which goes
  // on with "or file is corrupted".
  const bool ticked = WaitUntil([&] { return logged("Incorrect file format: " + taskList + "\r\n"); },
                                std::chrono::seconds(20));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(5)), 0);
  ASSERT_TRUE(ran && ticked) << ReadBytes(log);

  const std::string text = ReadBytes(log);
  // Each search starts where the previous line was found, so the lines must appear in this order,
  // with others allowed between them. The line end added to the pattern makes the text match up to
  // the end of its line.
  std::size_t at = 0;
  for (const std::string& line :
       {"Unable to read " + data + "pipe", "Object checksum is not correct: " + data + "pipe",
        "Unable to read " + data + "zero", "Object checksum is not correct: " + data + "zero",
        std::string("Completion of the task Odd. Successfully."),
        "Incorrect file format: " + piped + " or file is corrupted",
        std::string("Completion of the task Piped. Incorrect file format 'vl xm' or file is corrupted."),
        std::string("Completion of the task Last. Successfully."), "Incorrect file format: " + taskList}) {
    const std::size_t found = text.find(line + "\r\n", at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << text;
    at = found;
  }
  EXPECT_EQ(LastLogMessage(text), "Completion of the service.");
}

// With realtime 1 the service watches its tasks' lists: after a warning that what
// changed before is not known and a whole check, a changed file is reported in a
// real-time check of its own, and a tampered object list and task list give their seal
// errors at once, without waiting for a schedule.
TEST_F(ServiceEndToEnd, RealtimeReportsChangesBetweenTheRuns) {
  const std::string data = work_.Prefix() + "data/", logs = work_.Prefix() + "logs/";
  const std::string tasks = work_.Prefix() + "tasks/", list = work_.Prefix() + "watched.xml";
  WriteBytes(data + "a.txt", "first");
  WriteBytes(data + "b.txt", "second");
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Watched", "/v", "setting", "/d", "listed"});
  // The list is written beside the data directory, not into it, so it does not become one of its
  // own objects. No seal command follows, since the output of make-list verifies as it is.
  Velmora({"make-list", "-a", "sha256", "-o", list, data, "HKLM\\SOFTWARE\\Watched"});
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "log_dir", "/d", logs});
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "task_manager_file_dir", "/d", tasks});
  // Set before the service starts, like the two directories above.
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "realtime", "/t", "REG_DWORD", "/d", "1"});
  Velmora({"task", "add", "--name", "Watched", "--list", list});
  const std::string log = logs + "vl_service.log", taskList = tasks + "vl_tm.xml";
  const auto logged = [&](const std::string& line) { return ReadBytes(log).find(line) != std::string::npos; };
  const auto waitFor = [&](const std::string& line) { return WaitUntil([&] { return logged(line); }, std::chrono::seconds(20)); };

  const pid_t pid = StartService();
  ASSERT_GT(pid, 0);
  // The first whole check has to be complete before a.txt changes. A change made earlier could be
  // found by that check and would not appear as the separate check of one changed object.
  const bool watching = waitFor("Completion of the real-time check of the task Watched.");
  WriteBytes(data + "a.txt", "changed");
  const bool changed = waitFor("Start of the real-time check of the task Watched: 1 changed");
  const bool reported = waitFor("Object checksum is not correct: " + data + "a.txt");
  // The value exists already, and /f overwrites it. This shows that the watch covers registry keys
  // as well as files.
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Watched", "/v", "setting", "/d", "changed", "/f"});
  // The list was made with the short name HKLM, but the report gives the root key in full.
  const bool keyReported = waitFor("Object checksum is not correct: HKEY_LOCAL_MACHINE\\SOFTWARE\\Watched");
  // The added XML comment leaves the document well formed and breaks only its seal. The temporary
  // stream is closed at the end of the statement, so the bytes are in the file before the wait
  // begins.
  std::ofstream(list, std::ios::app) << "<!-- -->";
  const bool listTampered = waitFor("Incorrect file format: " + list + " or file is corrupted");
  std::ofstream(taskList, std::ios::app) << "<!-- -->";
  const bool taskListTampered = waitFor("Incorrect file format: " + taskList + "\r\n");
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(5)), 0);
  ASSERT_TRUE(watching && changed && reported && keyReported && listTampered && taskListTampered) << ReadBytes(log);

  const std::string text = ReadBytes(log);
  // Start and completion lines occur several times. Searching on from the line before finds the
  // right occurrence, because no two neighbours in this list are equal.
  std::size_t at = 0;
  for (const std::string& line :
       {std::string("The real-time watch begins; what changed before it is not known, so every object of the task "
                    "Watched is checked now."),
        std::string("Start of the real-time check of the task Watched: every object"),
        std::string("Completion of the real-time check of the task Watched."),
        std::string("Start of the real-time check of the task Watched: 1 changed"),
        "Object checksum is not correct: " + data + "a.txt",
        std::string("Completion of the real-time check of the task Watched."),
        std::string("Start of the real-time check of the task Watched: 1 changed"),
        std::string("Object checksum is not correct: HKEY_LOCAL_MACHINE\\SOFTWARE\\Watched"),
        std::string("Completion of the real-time check of the task Watched.")}) {
    const std::size_t found = text.find(line + "\r\n", at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << text;
    at = found;
  }
  EXPECT_EQ(LastLogMessage(text), "Completion of the service.");
  const std::string events = ReadBytes(root_.Prefix() + "eventlog/Application.log");
  EXPECT_NE(events.find("VLService\t2\t0\t1\tObject checksum is not correct: " + data + "a.txt"), std::string::npos)
      << events;
}

// The event file of the real service over two runs with the real-time watch: every report
// a record, numbered without gap, the numbers going on in the second run; the findings of
// the scheduled check, of the watch (its start is a gap) and of a tampered list among them.
TEST_F(ServiceEndToEnd, TheEventFileNumbersItsRecordsAcrossRestarts) {
  const std::string data = work_.Prefix() + "data/", logs = work_.Prefix() + "logs/";
  const std::string tasks = work_.Prefix() + "tasks/", list = work_.Prefix() + "watched.xml";
  WriteBytes(data + "a.txt", "first");
  WriteBytes(data + "b.txt", "second");
  Velmora({"make-list", "-a", "sha256", "-o", list, data});
  // Keeps the list as sealed, so that the second run can start from it after the first run saw it
  // tampered with.
  const std::string sealed = ReadBytes(list);
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "log_dir", "/d", logs});
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "task_manager_file_dir", "/d", tasks});
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "realtime", "/t", "REG_DWORD", "/d", "1"});
  // Turns on the file of JSON records that this test reads, beside the text log.
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "json_events", "/t", "REG_DWORD", "/d", "1"});
  Velmora({"task", "add", "--name", "Watched", "--list", list});
  const std::string log = logs + "vl_service.log", eventFile = logs + "vl_events.json";
  // Counts over the whole log. The log is appended to by the second run, so its lines add to those
  // of the first.
  const auto count = [&](const std::string& line) {
    const std::string text = ReadBytes(log);
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  // `times` is a total over both runs, not a number of new lines.
  const auto waitFor = [&](const std::string& line, std::size_t times = 1) {
    return WaitUntil([&] { return count(line) >= times; }, std::chrono::seconds(20));
  };
  const std::string watched = "Completion of the real-time check of the task Watched.";
  const std::string changed = "Object checksum is not correct: " + data + "a.txt";

  pid_t pid = StartService();
  ASSERT_GT(pid, 0);
  const bool watching = waitFor(watched);
  WriteBytes(data + "a.txt", "changed");
  const bool reported = waitFor(changed);
  std::ofstream(list, std::ios::app) << "<!-- -->";
  const bool tampered = waitFor("Incorrect file format: " + list + " or file is corrupted");
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(5)), 0);
  ASSERT_TRUE(watching && reported && tampered) << ReadBytes(log);

  // The second run: the list as sealed again, a.txt still changed.
  WriteBytes(list, sealed);
  pid = StartService();
  ASSERT_GT(pid, 0);
  // The first run leaves one completion of the scheduled task and two of the real-time check, the
  // whole one and the one for a.txt. The second and the third are therefore those of this run;
  // waiting for fewer would succeed at once on the old lines.
  const bool ranAgain = waitFor("Completion of the task Watched. Successfully.", 2) && waitFor(watched, 3);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(5)), 0);
  ASSERT_TRUE(ranAgain) << ReadBytes(log);

  std::vector<nlohmann::json> records;
  const std::string bytes = ReadBytes(eventFile);
  // The loop below takes only what a line feed ends, so a last record cut short would be passed
  // over without this check.
  ASSERT_TRUE(bytes.ends_with("\n")) << bytes;
  for (std::size_t at = 0, end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
    // With exceptions turned off, a line that is not JSON gives a discarded value. That is not an
    // object, so the next line fails the test and shows the text.
    records.push_back(nlohmann::json::parse(bytes.substr(at, end - at), nullptr, false));
    ASSERT_TRUE(records.back().is_object()) << bytes.substr(at, end - at);
  }
  const auto action = [](const nlohmann::json& record) { return record["event"]["action"].get<std::string>(); };
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The numbers start at 1 and go on over the restart: if the first run wrote n records, the
    // service_started of the second has number n + 1.
    EXPECT_EQ(records[i]["event"]["sequence"], i + 1) << records[i].dump();
    EXPECT_FALSE(records[i]["host"]["name"].get<std::string>().empty());
    if (action(records[i]) == "service_started") starts.push_back(i);
  }
  ASSERT_EQ(starts.size(), 2u) << bytes;
  EXPECT_EQ(starts[0], 0u);
  // The record before the second start must be the stop of the first run, which shows that the run
  // was closed in order and that nothing was written in between.
  EXPECT_EQ(action(records[starts[1] - 1]), "service_stopped");
  EXPECT_EQ(action(records.back()), "service_stopped");
  // The first record with the wanted action in from..to, without `to`, or null. The pointer leads
  // into `records`, which no longer grows at this point.
  const auto find = [&](std::size_t from, std::size_t to, const std::string& wanted) -> const nlohmann::json* {
    for (std::size_t i = from; i < to; ++i)
      if (action(records[i]) == wanted) return &records[i];
    return nullptr;
  };
  // Both runs must report the gap and the change. The second one finds a.txt still different from
  // its entry, although nothing touched the file while it ran.
  for (const auto& [from, to] : {std::pair{starts[0], starts[1]}, std::pair{starts[1], records.size()}}) {
    const nlohmann::json* gap = find(from, to, "gap");
    ASSERT_NE(gap, nullptr) << bytes;
    EXPECT_EQ((*gap)["velmora"]["list"], list);
    const nlohmann::json* change = find(from, to, "changed");
    ASSERT_NE(change, nullptr) << bytes;
    EXPECT_EQ((*change)["file"]["path"], data + "a.txt");
    EXPECT_EQ((*change)["velmora"]["list"], list);
    // sha256 of "changed", as sha256sum prints it.
    EXPECT_EQ((*change)["file"]["hash"]["sha256"], "d67e2e944994496c8d8ec76eed0cf9f09679448d584b532bebf941852a37f5ed");
  }
  // Searched in the first run only, since the list was restored before the second.
  const nlohmann::json* listTampered = find(starts[0], starts[1], "list_tampered");
  ASSERT_NE(listTampered, nullptr) << bytes;
  EXPECT_EQ((*listTampered)["velmora"]["list"], list);
  // The second run's scheduled check names its task.
  bool scheduled = false;
  // value() gives an empty text for a record without a task, so such records are passed over
  // instead of ending the search with an exception.
  for (std::size_t i = starts[1]; i < records.size(); ++i)
    scheduled = scheduled || (action(records[i]) == "changed" && records[i]["velmora"].value("task", "") == "Watched");
  EXPECT_TRUE(scheduled) << bytes;
}

// A tick held in a call the system does not give back (here the open of a listed file,
// as on a share that no longer answers) does not keep SIGTERM from ending the service:
// it ends within its wait hint, logs why it did not wait and its last line, and removes
// its record from the service manager's state.
TEST_F(ServiceEndToEnd, SigtermEndsTheServiceWhileATickIsHeldInTheSystem) {
  // Holding an open needs support from the system; where that is absent the test is skipped with
  // the reason.
  if (const auto unavailable = testing::HeldOpens::Unavailable()) GTEST_SKIP() << *unavailable;
  const std::string data = work_.Prefix() + "data/", logs = work_.Prefix() + "logs/";
  const std::string tasks = work_.Prefix() + "tasks/";
  WriteBytes(data + "held.txt", "unchanged content");
  // The hash "0" matches no file, but it does not matter: the open is held before there is content
  // to compare.
  const std::string list = SealedObjectList(work_.Prefix() + "held.xml", data, {"held.txt"}, "0");
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "log_dir", "/d", logs});
  Velmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "task_manager_file_dir", "/d", tasks});
  Velmora({"task", "add", "--name", "Held", "--list", list});
  // Set up after the CLI has done its work and before the service starts, so that the first open
  // to be held is the one of the service.
  testing::HeldOpens held(data + "held.txt");
  ASSERT_TRUE(held.Holding());

  const pid_t pid = StartService();
  ASSERT_GT(pid, 0);
  // The signal must arrive while the tick is inside the held open. Sent earlier, it would end an
  // idle service and the test would show nothing.
  const bool holding = held.WaitForHeldOpen(std::chrono::seconds(20));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(5)), 0);
  ASSERT_TRUE(holding) << "the service never opened the listed file";

  const std::string text = ReadBytes(logs + "vl_service.log");
  // The "]: " in front is the end of the stamp, so the text has to begin the message. The time
  // that follows is left open.
  EXPECT_NE(text.find("]: The tick in progress did not end within "), std::string::npos) << text;
  EXPECT_EQ(LastLogMessage(text), "Completion of the service.");
  // The service leaves by a way that does not wait for its tick, and its state record must be
  // removed on that way too.
  EXPECT_FALSE(fs::exists(root_.path() / "services" / "vlservice.state"));
}

// The switches that answer and end at once; an unknown one must not start the service.
TEST_F(ServiceEndToEnd, HelpVersionAndUnknownSwitches) {
  // The spellings cover dash and slash forms and both cases.
  for (const char* help : {"--help", "-h", "/?", "/HELP"}) {
    const auto shown = testing::Run(VELMORA_SERVICE_PATH, {help});
    EXPECT_EQ(shown.exitCode, 0) << help;
    EXPECT_EQ(shown.err, "") << help;
    for (const char* part : {"/INSTALL", "/UNINSTALL", "/SILENT", "SIGTERM", "Service Control Manager"})
      EXPECT_NE(shown.out.find(part), std::string::npos) << help << ": " << part;
  }
  const auto version = testing::Run(VELMORA_SERVICE_PATH, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.starts_with("VLService 0.")) << version.out;
  // The first line feed is also the last character, so the version is exactly one line.
  EXPECT_TRUE(version.out.ends_with("\n") && version.out.find('\n') == version.out.size() - 1) << version.out;

  // "/INSTAL" is the beginning of a real switch and must be refused like the others, not completed
  // to /INSTALL.
  for (const char* unknown : {"--bogus", "start", "/INSTAL"}) {
    const auto refused = testing::Run(VELMORA_SERVICE_PATH, {unknown});
    // 64 is EX_USAGE of sysexits.h, the usual code for a wrong command line.
    EXPECT_EQ(refused.exitCode, 64) << unknown;
    EXPECT_EQ(refused.out, "") << unknown;
    EXPECT_NE(refused.err.find(std::string("unknown switch '") + unknown + "'"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("/INSTALL"), std::string::npos) << refused.err;  // the usage follows
  }
  // None of them ran a service: no host state, no event.
  EXPECT_FALSE(fs::exists(root_.path() / "services"));
  // A running service writes its events below this directory, as the other tests read them, so its
  // absence shows that none was started.
  EXPECT_FALSE(fs::exists(root_.path() / "eventlog"));
}

// Without the key SOFTWARE\Velmora the log lies beside the program; a second run
// appends its own start and end lines after the first run's. The first run is stopped
// by SIGTERM, the second by SIGINT: either is a stop request.
TEST_F(ServiceEndToEnd, TwoRunsBesideTheProgram) {
  // The program is copied because its log goes beside it; the copy keeps that log in the work
  // directory of this test.
  const std::string program = work_.Prefix() + "VLService";
  fs::copy_file(VELMORA_SERVICE_PATH, program);
  for (int run = 0; run < 2; ++run) {
    // Spawned here rather than by StartService, which runs the program at its built path and not
    // this copy.
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    const std::string log = work_.Prefix() + "vl_service.log";
    // The log keeps the lines of earlier runs, so the second run is up only when there are two
    // start lines. Waiting for the exact number keeps the signal from being sent on the line of
    // the first run.
    const std::size_t starts = run + 1;
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::string text = ReadBytes(log);
          std::size_t count = 0;
          for (std::size_t at = text.find("Service start."); at != std::string::npos;
               at = text.find("Service start.", at + 1))
            ++count;
          return count == starts;
        },
        std::chrono::seconds(10)));
    ::kill(pid, run == 0 ? SIGTERM : SIGINT);
    EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(5)), 0);
  }
  std::string messages;
  const std::string log = ReadBytes(work_.Prefix() + "vl_service.log");
  // Cuts the log into messages and joins them with "|", so that one comparison checks their number
  // and their order over both runs. A line without an end stops the test.
  for (std::size_t line = 0; line < log.size();) {
    const std::size_t end = log.find("\r\n", line);
    ASSERT_NE(end, std::string::npos);
    const std::string message = log.substr(line + kStampLength, end - line - kStampLength);
    // Each tick reports the missing task list; only the run boundaries matter here.
    if (!message.starts_with("Unable to read HMAC file: ")) messages += message + "|";
    line = end + 2;
  }
  EXPECT_EQ(messages, "Service start.|Completion of the service.|Service start.|Completion of the service.|");
}

}  // namespace
}  // namespace velmora
