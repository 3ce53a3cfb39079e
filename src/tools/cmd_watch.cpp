// SPDX-License-Identifier: Apache-2.0
// velmora watch: the real-time watch in the foreground. Every object of the lists is
// checked first, then each is checked again as soon as it changes, until SIGINT or
// SIGTERM, with the lines the service logs printed as they come (or JSON Lines).
#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "checksum/hash_manager.h"
#include "lists/ecs_events.h"
#include "lists/event_file.h"
#include "lists/event_reporter.h"
#include "lists/log.h"
#include "lists/problem_reports.h"
#include "lists/realtime.h"
#include "platform/append_file.h"
#include "platform/change_watch.h"
#include "shared/number_text.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/report.h"

namespace velmora::cli {
namespace {

// Runs the watch in the foreground: RunWatch parses the words, loads the key, creates the change
// watcher and drives a RealtimeWatch in a loop until a stop is requested or a run fails. Findings
// come back through WatchReport, the observer, which notes that something was reported and writes
// JSON or ECS records; in text mode the log's own lines reach stdout through StreamLines instead.
// Problems with a list itself take another way, from ProblemReports through a callback into the
// event log and WatchReport. The signal handler and RunWatch share three global pointers, which
// must be set before the handler is installed and cleared only after the previous handlers are
// back.
constexpr const char* kUsage =
    "usage: velmora watch [--key-file F] LIST... [-j N] [--format text|json|ecs] [--queue N]\n"
    "Checks every object of the sealed object lists LIST... as check-list does, then\n"
    "watches them and checks each file again as soon as it was changed (once it has been\n"
    "quiet for 200 ms, and at least once a second while it keeps changing), until SIGINT\n"
    "or SIGTERM. The lines the service would log go to stdout as they are written, each\n"
    "check between a \"Start of the real-time check of the object list LIST\" line and a\n"
    "\"Completion of ...\" line; a file written and put back before its check is\n"
    "\"Object changed and restored\". A changed list or seal is read again: one that no\n"
    "longer verifies is reported, one that does is checked whole. When changes may have\n"
    "been missed (the system's queue overflowed, a watched directory went away), a\n"
    "warning says when and why, and every list is checked whole at once. Registry keys\n"
    "are watched and checked the same way. Reports also go to the Application event log\n"
    "and to syslog under the source velmora.\n"
    "  --format json    instead of the log lines, JSON Lines on stdout, one record per\n"
    "                   report: the object records of check-list (status changed, missing,\n"
    "                   unreadable, added, attributes_changed or restored) with \"list\";\n"
    "                   {\"gap\": message, \"lists\": [...]}; {\"problem\": message} for a list\n"
    "                   that cannot be read or does not verify; each with \"sequence\",\n"
    "                   1, 2, 3, ... so that a reader sees a record missing\n"
    "  --format ecs     instead of the log lines, the records of the service's event file\n"
    "                   (Elastic Common Schema field names), event.sequence 1, 2, 3, ...\n"
    "  --queue N        changed objects that may wait for their check at once; one more\n"
    "                   and the watch counts the changes as missed and checks every list\n"
    "                   whole (default 65536)\n"
    "Exit status: 0 nothing was reported; 1 something was; 64 usage error or unusable\n"
    "key; 69 watching could not start or failed (the reason on stderr).\n";

constexpr int kExitReported = 1;
// sysexits' EX_UNAVAILABLE: the system's change notification failed.
constexpr int kExitWatchFailed = 69;

// Lines appended go to the stream at once; with none, nowhere.
class StreamLines final : public platform::AppendFile {
 public:
  // The stream is borrowed, so it must outlive this object.
  explicit StreamLines(std::ostream* out) : out_(out) {}
  platform::Status Append(std::string_view bytes, std::size_t& written) override {
    if (out_ != nullptr) {
      out_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // Flushed on each append so that a reader on a pipe gets a line when it is logged, not when
      // a buffer fills.
      out_->flush();
    }
    // The full size is given even with no stream, so a dropped line counts as a successful append
    // for the caller.
    written = bytes.size();
    return {};
  }

 private:
  std::ostream* out_;
};

// What SIGINT and SIGTERM reach: the run's stop request, then the hasher's abort flag
// (the order VerificationContext asks for), then the watcher's wait.
std::atomic<std::atomic<bool>*> gStopRequested{nullptr};
// All three pointers are null outside a run, and atomic because the handler can interrupt RunWatch
// between any two of its stores.
std::atomic<std::atomic<bool>*> gAbort{nullptr};
std::atomic<platform::ChangeWatcher*> gWatcher{nullptr};

// Each pointer is loaded once into a local, so the null test and the use see the same value. The
// handler only asks for the end; the loop in RunWatch does the ending.
extern "C" void StopWatching(int) {
  if (std::atomic<bool>* stop = gStopRequested.load()) *stop = true;
  if (std::atomic<bool>* abort = gAbort.load()) *abort = true;
  // Last, so that a wait ended by this finds the stop request already set; woken earlier, the loop
  // could still read false and wait again.
  if (platform::ChangeWatcher* watcher = gWatcher.load()) watcher->Wake();
}

// ECS records numbered for this run, on standard output as they come.
class NumberedEcsOutput final : public EcsRecordSink {
 public:
  explicit NumberedEcsOutput(std::ostream& out) : out_(out) {}
  void Write(nlohmann::json record) override {
    // Raised before use, so the first record carries 1. Records from EventRecorder and the list
    // problems written directly both come through here and share one series.
    record["event"]["sequence"] = ++sequence_;
    WriteEcsRecord(out_, std::move(record));
    out_.flush();
  }

 private:
  std::ostream& out_;
  std::uint64_t sequence_ = 0;
};

// Notes whether anything was reported and, for --format json or ecs, writes each report's
// record, numbered: the ECS ones as the service's event file has them (EventRecorder).
class WatchReport final : public RealtimeObserver {
 public:
  WatchReport(Context& context, OutputFormat format)
      : context_(context), format_(format), ecsOutput_(context.out), ecs_(ecsOutput_, {}, {}) {}

  bool reported() const { return reported_; }

  void CheckBegins(const WatchedList& list) override {
    // Kept because the items reported later reach Record without their list; it writes this path
    // as "list".
    list_ = list.path;
    ecs_.CheckBegins(list);
  }
  void ListRead(const ObjectItems&, const std::vector<vtvitem>&) override {}
  void ObjectChecked(const ObjectOutcome& outcome) override {
    // A matching object leaves no record and does not touch the exit status. Any other outcome
    // sets reported_ in text mode too, where nothing is written here but the exit status still
    // depends on it.
    if (outcome.status == ObjectStatus::Matched) return;
    reported_ = true;
    if (format_ == OutputFormat::Ecs) ecs_.ObjectChecked(outcome);
    else Record(outcome.item, RecordOfOutcome(outcome));
  }
  void Restored(const vtvitem& item) override {
    // Counts as reported although the file was put back, so a run whose only finding is a restored
    // object ends with 1.
    reported_ = true;
    if (format_ == OutputFormat::Ecs) ecs_.Restored(item);
    else Record(item, {Verdict::Restored});
  }
  // Does not set reported_, as writers alone are no finding. Outside ECS they wait in writers_ for
  // the next Record, so this must come before the ObjectChecked or Restored of the same object.
  void ChangedBy(const vtvitem& item, const std::vector<platform::ChangeWriter>& writers) override {
    if (format_ == OutputFormat::Ecs) ecs_.ChangedBy(item, writers);
    else writers_ = writers;
  }
  void Gap(const std::vector<std::string>& lists, const std::string& message) override {
    reported_ = true;
    if (format_ == OutputFormat::Ecs) {
      ecs_.Gap(lists, message);
    } else if (format_ == OutputFormat::Json) {
      // Made an array explicitly, so that no lists give [] and not null.
      nlohmann::json names = nlohmann::json::array();
      for (const std::string& list : lists) names.push_back(JsonText(list));
      WriteJsonLine(context_.out, {{"gap", JsonText(message)}, {"lists", names}, {"sequence", ++sequence_}});
    }
  }
  // A list that cannot be read or does not verify.
  void ListProblem(const std::string& list, std::string_view message) {
    // Reached from the ProblemReports callback in RunWatch, not through the observer interface.
    // For ECS the record skips ecs_ but goes to the same ecsOutput_, which numbers it in turn.
    reported_ = true;
    if (format_ == OutputFormat::Ecs)
      ecsOutput_.Write(EcsNoticeEvent(ServiceNotice::ListTampered, message, {.list = list}));
    else if (format_ == OutputFormat::Json)
      WriteJsonLine(context_.out, {{"problem", JsonText(message)}, {"sequence", ++sequence_}});
  }

 private:
  // The JSON record of an object, with the writers ChangedBy gave for it.
  void Record(const vtvitem& item, const OutcomeRecord& record) {
    // Taken before the format test, so that text mode empties writers_ as well and they cannot
    // stick to a later object.
    const std::vector<platform::ChangeWriter> writers = std::exchange(writers_, {});
    if (format_ != OutputFormat::Json) return;
    // Further members as ready JSON text, each led by its comma: for the list a.lst and the third
    // record it is ,"list":"a.lst","sequence":3.
    std::string more = ",\"list\":" + JsonString(list_) + ",\"sequence\":" + std::to_string(++sequence_);
    // With no known writer the member is left out, not written as an empty array.
    if (!writers.empty()) {
      nlohmann::json named = nlohmann::json::array();
      for (const platform::ChangeWriter& writer : writers) {
        nlohmann::json one = {{"pid", writer.pid}};
        // Command and uid go in together or not at all: a writer without a command is just
        // {"pid":812}, so a reader must not count on uid.
        if (!writer.command.empty()) one.update({{"command", JsonText(writer.command)}, {"uid", writer.uid}});
        named.push_back(std::move(one));
      }
      more += ",\"writers\":" + named.dump();
    }
    WriteObjectRecord(context_.out, item, record, more);
    context_.out.flush();
  }

  Context& context_;
  OutputFormat format_;
  // Declared before ecs_, which is given it as its sink: members are built in this order and
  // destroyed in reverse, so the sink outlives its user.
  NumberedEcsOutput ecsOutput_;
  EventRecorder ecs_;
  std::string list_;
  bool reported_ = false;
  // Numbers the JSON records alone, with objects, gaps and list problems in one series; ecsOutput_
  // has its own counter.
  std::uint64_t sequence_ = 0;
  std::vector<platform::ChangeWriter> writers_;  // of the object reported next
};

// The optional texts hold what was typed and stay empty for an option not given. ParseArgs turns
// format and queue into output and maxChanges; keyFile goes on to LoadCliSealKey as it is.
struct WatchArgs {
  std::optional<std::string> keyFile;
  std::optional<std::string> format;
  std::optional<std::string> queue;
  OutputFormat output = OutputFormat::Text;
  // Taken from RealtimeSettings so that the two defaults cannot drift apart. kUsage spells the
  // number out, so a change there needs one in the text.
  std::size_t maxChanges = RealtimeSettings{}.maxPending;
  // AddWorkers overwrites this with a count based on the processors even when -j is absent.
  unsigned workers = 1;
  std::vector<std::string> operands;
};

// Gives an exit code when the command ends here, which is 0 after --help, and nullopt when parsed
// is ready for use.
std::optional<int> ParseArgs(Context& context, Args args, WatchArgs& parsed) {
  CommandLine line("watch", std::string(kUsage) + kKeyFileHelp + kWorkersHelp);
  line.AddKeyFile(parsed.keyFile);
  line.AddWorkers(parsed.workers);
  line.AddValue("--format", parsed.format, "text, json or ecs");
  line.AddValue("--queue", parsed.queue, "a number of objects");
  line.AddOperands(parsed.operands);
  if (auto exit = line.Parse(context, args)) return exit;
  if (auto exit = line.TakeFormat(context, parsed.format, parsed.output, true)) return exit;
  if (parsed.queue) {
    const auto count = ParseListNumber<std::size_t>(*parsed.queue);
    // A queue of 0 could hold no changed object, so it is a usage error just like text that is no
    // number.
    if (!count || *count == 0) return line.UsageError(context, "--queue takes a whole number above 0");
    parsed.maxChanges = *count;
  }
  if (parsed.operands.empty()) return line.UsageError(context, "missing operand");
  return std::nullopt;
}

}  // namespace

// Arguments, key and watcher are settled before any handler is installed, so the early returns
// have nothing to undo.
int RunWatch(Context& context, Args args) {
  WatchArgs parsed;
  if (auto exit = ParseArgs(context, args, parsed)) return *exit;
  const auto key = LoadCliSealKey(context, "watch", parsed.keyFile);
  if (!key) return kExitUsage;
  auto watcher = platform::CreateChangeWatcher();
  if (!watcher) {
    context.err << "velmora watch: " << watcher.error().message << '\n';
    return kExitWatchFailed;
  }

  platform::Platform& platform = context.platform;
  // Records instead of the log lines.
  const bool records = parsed.output != OutputFormat::Text;
  // With records asked for, the log still runs but its lines go nowhere, which keeps stdout to
  // records alone.
  StreamLines lines(records ? nullptr : &context.out);
  Log log(lines, *platform.clock);
  EventReporter events(*platform.eventLog, kCheckEventSource);
  WatchReport report(context, parsed.output);
  // A list that cannot be read or does not verify is reported once until it changes.
  ProblemReports listProblems(
      [&](const std::string& list, std::string_view message) {
        // The event log gets the problem in every format; the report notes it for the exit status
        // and writes a record only for JSON or ECS.
        events.ReportIntegrityError(message);
        report.ListProblem(list, message);
      },
      [&](const std::string&, std::string_view message) { events.ReportInformation(message); });
  CHashManager hasher;
  // Passed because the context has a place for it; RunWatch reads nothing from it.
  ObjectItems unused;
  std::atomic<bool> stopRequested{false};
  // The stop flag given here is the one gStopRequested will point to, so a signal reaches the
  // verification as well as the loop below.
  VerificationContext verification{log,    events, *platform.registry, *platform.privileges,
                                   hasher, *key,   unused,             &stopRequested};
  verification.workers = parsed.workers;
  verification.listProblems = &listProblems;
  PrivateSnapshotDir snapshots;
  verification.snapshots = &snapshots;
  // Declared after everything it is given, so it is destroyed first.
  RealtimeWatch watch(verification, *platform.clock, **watcher, &report, {.maxPending = parsed.maxChanges});

  // Pointers first, handlers second: a signal in between still meets the previous handler. The
  // other way round, StopWatching could find only null pointers and the signal would be lost.
  gStopRequested = &stopRequested;
  gAbort = &hasher.AbortFlag;
  gWatcher = watcher->get();
  const auto previousInt = std::signal(SIGINT, StopWatching);
  const auto previousTerm = std::signal(SIGTERM, StopWatching);
  std::vector<WatchedList> lists;
  for (const std::string& list : parsed.operands) lists.push_back({list, "the object list " + list});
  watch.Follow(lists);
  int exitCode = 0;
  // A signal that came during Follow has already set the flag, so the loop is then not entered at
  // all.
  while (!stopRequested) {
    if (auto ran = watch.RunUntilDue(); !ran) {
      context.err << "velmora watch: " << ran.error().message << '\n';
      exitCode = kExitWatchFailed;
      break;
    }
  }
  // The reverse of the setup: the previous handlers return first, then the pointers are cleared,
  // all before the locals they point to are destroyed.
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  gWatcher = nullptr;
  gAbort = nullptr;
  gStopRequested = nullptr;
  context.out.flush();
  // A failed watch outranks findings: the result is 69 even if something was reported before.
  if (exitCode != 0) return exitCode;
  return report.reported() ? kExitReported : 0;
}

}  // namespace velmora::cli
