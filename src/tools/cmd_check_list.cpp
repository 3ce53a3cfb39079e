// SPDX-License-Identifier: Apache-2.0
// velmora check-list: one verification run of an object list, as the service does it,
// with the lines it logs printed to out, a summary on err and a verdict in the exit code.
#include <optional>
#include <string>
#include <vector>

#include "checksum/hash_manager.h"
#include "lists/ecs_events.h"
#include "lists/event_reporter.h"
#include "lists/log.h"
#include "lists/verification.h"
#include "platform/append_file.h"
#include "shared/seal.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/progress.h"
#include "tools/report.h"

namespace velmora::cli {
namespace {

constexpr const char* kUsage =
    "usage: velmora check-list [--key-file F] LIST [-j N] [--quiet | --summary-only] [--format text|json|ecs]\n"
    "Verifies the sealed object list LIST and every file and registry key it names, as\n"
    "the service VLService does, and prints the lines the service would log on stdout,\n"
    "byte for byte. Mismatches are also reported to the Application event log and to\n"
    "syslog under the source velmora; registry keys are saved to a private directory\n"
    "under the temporary directory (TMPDIR), removed at the end. Then a summary goes to\n"
    "stderr:\n"
    "  N objects: M matched, C changed, X missing, U unreadable, S skipped\n"
    "with the same counts for files and for registry keys on two more lines (skipped:\n"
    "entries the service ignores, check 0 or an empty hash). On a terminal a progress\n"
    "line is shown on stderr when the run takes longer than a second.\n"
    "  --quiet          only the log lines: no summary, no progress\n"
    "  --summary-only   only the summary: no log lines\n"
    "  --format json    instead of the log lines, JSON Lines on stdout: one record per\n"
    "                   object (object, kind file|regkey, alg, status matched|changed|\n"
    "                   missing|unreadable|skipped, expected, actual where computed,\n"
    "                   each also as lower-case hex in expected_hex, actual_hex,\n"
    "                   reason where it could not be read), then one record with the\n"
    "                   summary, the list, its seal (match|unreadable|mismatch) and exit\n"
    "  --format ecs     instead of the log lines, the records the service writes to its\n"
    "                   event file (Elastic Common Schema field names, JSON Lines): one\n"
    "                   per object that did not match, one list_tampered when the list\n"
    "                   does not verify; without event.sequence, which is the file's\n"
    "Exit status: 0 every object matched; 1 some object changed, was missing or could\n"
    "not be read; 2 the seal file LIST.hmac cannot be read or does not hold 40\n"
    "characters; 3 the seal does not match, or LIST is not an XML document; 4 LIST\n"
    "could not be parsed (a value that is missing or does not convert); 64 usage error\n"
    "or unusable key; 73 the log lines could not be kept for printing (the temporary\n"
    "directory takes no file).\n";

constexpr int kExitChanges = 1;
constexpr int kExitSealUnreadable = 2;
constexpr int kExitSealMismatch = 3;
constexpr int kExitUnparsable = 4;
// sysexits' EX_CANTCREAT: the run's log lines could not be kept or read back.
constexpr int kExitNoRunLog = 73;

struct CheckArgs {
  std::optional<std::string> keyFile;
  // The raw word after --format; ParseArgs turns it into output, which stays Text when the option
  // is not given.
  std::optional<std::string> format;
  OutputFormat output = OutputFormat::Text;
  bool quiet = false;
  bool summaryOnly = false;
  unsigned workers = 1;
  std::vector<std::string> operands;
};

// The run's log lines, kept where nobody else can read or plant them and where nothing
// is left when the run is stopped (platform::ScratchFile), then printed as they are.
// The bytes go out unchanged (the program keeps its stdout untranslated everywhere), a
// piece at a time: the log of a large list need not fit in memory.
platform::Status PrintRunLog(platform::ScratchFile& runLog, std::ostream& out) {
  const platform::Status read =
      runLog.ReadBack([&out](std::string_view piece) { out.write(piece.data(), static_cast<std::streamsize>(piece.size())); });
  out.flush();
  return read;
}

// Counts every object as the run goes, draws the progress line and, for --format json
// or ecs, writes each object's record as soon as it is known.
class CheckReport final : public VerificationObserver {
 public:
  CheckReport(Context& context, const CheckArgs& args, const std::string& list)
      : context_(context), format_(args.output), list_(list), progress_(context, 0, !args.quiet) {}

  void ListRead(const ObjectItems& objects, const std::vector<vtvitem>& ignored) override {
    progress_.SetTotal(objects.size());
    counts_.found = !objects.Directories().empty();
    counts_.attributes = objects.RecordsAttributes();
    for (const vtvitem& item : ignored) Record(item, {Verdict::Skipped});
  }

  void ListNotRead(const platform::Error& error) override { listError_ = error; }

  void ObjectChecked(const ObjectOutcome& outcome) override {
    Record(outcome.item, RecordOfOutcome(outcome));
    // Progress counts each entry once, by its content.
    const bool content = outcome.status != ObjectStatus::Added && outcome.status != ObjectStatus::AttributesChanged;
    if (!content || outcome.directory) return;
    progress_.Advance(outcome.item.obj || outcome.item.size < 0 ? 0 : static_cast<std::uint64_t>(outcome.item.size));
  }

  const ObjectTally& tally() const { return tally_; }
  CheckCounts counts() const { return counts_; }
  // Why the list file could not be read, when it could not.
  const std::optional<platform::Error>& listError() const { return listError_; }
  bool AllMatched() const {
    const VerdictCounts all = tally_.All();
    return all[Verdict::Changed] + all[Verdict::Missing] + all[Verdict::Unreadable] + all[Verdict::Added] +
               all[Verdict::AttributesChanged] ==
           0;
  }
  void EndProgress() { progress_.Clear(); }

 private:
  void Record(const vtvitem& item, const OutcomeRecord& record) {
    tally_.Add(item, record.verdict);
    if (format_ == OutputFormat::Json) WriteObjectRecord(context_.out, item, record);
    if (format_ != OutputFormat::Ecs) return;
    if (auto event = EcsObjectEvent(item, record, {.list = list_})) WriteEcsRecord(context_.out, std::move(*event));
  }

  Context& context_;
  OutputFormat format_;
  const std::string& list_;
  Progress progress_;
  ObjectTally tally_;
  CheckCounts counts_;
  std::optional<platform::Error> listError_;
};

// How the run ended, for the exit code, the messages and the last JSON record.
struct Ending {
  int exitCode = 0;
  SealResult seal = SealResult::Match;
  std::optional<std::string> problem;  // why no object, or not every object, was checked
};

Ending EndingOf(const platform::Result<ListCheckResult>& result, const std::string& list, const CheckReport& report) {
  if (!result) {
    const bool unparsable = result.error().code == platform::errc::kDatatypeMismatch;
    return {unparsable ? kExitUnparsable : kExitSealMismatch, SealResult::Match, result.error().message};
  }
  if (*result == ListCheckResult::SealFileUnreadable)
    return {kExitSealUnreadable, SealResult::Unreadable, "no object checked: " + DescribeSealFileProblem(list).message};
  if (*result == ListCheckResult::SealMismatch) {
    // A list file that cannot be read meets a readable seal as a mismatch; say which.
    const std::optional<platform::Error>& unread = report.listError();
    return {kExitSealMismatch, SealResult::Mismatch,
            "no object checked: " + (unread ? unread->message
                                            : "the seal of " + list + " does not match " +
                                                  std::string(kSealMismatchCauses))};
  }
  return {report.AllMatched() ? 0 : kExitChanges, SealResult::Match, std::nullopt};
}

void WriteLastRecord(Context& context, const CheckReport& report, const Ending& ending, const std::string& list) {
  nlohmann::json summary = CountsJson(report.tally().All(), report.counts());
  summary["files"] = CountsJson(report.tally().files, report.counts());
  summary["registry_keys"] = CountsJson(report.tally().keys, report.counts());
  nlohmann::json record{{"summary", summary}, {"list", JsonText(list)}, {"seal", SealVerdictWord(ending.seal)},
                        {"exit", ending.exitCode}};
  if (ending.problem) record["error"] = JsonText(*ending.problem);
  WriteJsonLine(context.out, record);
}

std::optional<int> ParseArgs(Context& context, Args args, CheckArgs& parsed) {
  CommandLine line("check-list", std::string(kUsage) + kKeyFileHelp + kWorkersHelp);
  line.AddKeyFile(parsed.keyFile);
  line.AddWorkers(parsed.workers);
  line.AddFlag("-q,--quiet", parsed.quiet);
  line.AddFlag("--summary-only", parsed.summaryOnly);
  line.AddValue("--format", parsed.format, "text or json");
  line.AddOperands(parsed.operands);
  if (auto exit = line.Parse(context, args)) return exit;
  if (parsed.quiet && parsed.summaryOnly) return line.UsageError(context, "--quiet and --summary-only exclude each other");
  if (auto exit = line.TakeFormat(context, parsed.format, parsed.output, true)) return exit;
  if (parsed.operands.empty()) return line.UsageError(context, "missing operand");
  if (parsed.operands.size() > 1) return line.UsageError(context, "too many operands");
  return std::nullopt;
}

}  // namespace

int RunCheckList(Context& context, Args args) {
  CheckArgs parsed;
  if (auto exit = ParseArgs(context, args, parsed)) return *exit;
  const auto key = LoadCliSealKey(context, "check-list", parsed.keyFile);
  if (!key) return kExitUsage;
  const std::string& list = parsed.operands.front();

  platform::Platform& platform = context.platform;
  auto runLog = platform::CreateScratchFile();
  if (!runLog) {
    context.err << "velmora check-list: cannot keep the run's log lines: " << runLog.error().message << '\n';
    return kExitNoRunLog;
  }
  CHashManager hasher;
  ObjectItems objectItems;
  CheckReport report(context, parsed, list);
  platform::Result<ListCheckResult> result;
  {
    Log log(**runLog, *platform.clock);
    EventReporter events(*platform.eventLog, kCheckEventSource);
    VerificationContext verification{log,    events, *platform.registry, *platform.privileges,
                                     hasher, *key,   objectItems,        nullptr,
                                     &report};
    verification.workers = parsed.workers;
    // Keys are saved in a directory of this run's own: the working directory may be
    // read-only, or the service's.
    PrivateSnapshotDir snapshots;
    verification.snapshots = &snapshots;
    result = CheckObjectList(verification, list);
  }
  report.EndProgress();
  const Ending ending = EndingOf(result, list, report);
  if (parsed.output == OutputFormat::Json) {
    WriteLastRecord(context, report, ending, list);
  } else if (parsed.output == OutputFormat::Ecs) {
    if (ending.exitCode > kExitChanges)
      WriteEcsRecord(context.out, EcsNoticeEvent(ServiceNotice::ListTampered, *ending.problem, {.list = list}));
  } else if (!parsed.summaryOnly) {
    if (auto printed = PrintRunLog(**runLog, context.out); !printed) {
      context.err << "velmora check-list: the log lines are not all printed: " << printed.error().message << '\n';
      return kExitNoRunLog;
    }
  }
  context.out.flush();

  // A list that could not be parsed is for a person to mend, whatever else was asked.
  if (ending.problem && (!parsed.quiet || ending.exitCode == kExitUnparsable))
    context.err << "velmora check-list: " << *ending.problem << '\n';
  else if (!parsed.quiet)
    context.err << CheckSummary(report.tally(), report.counts());
  return ending.exitCode;
}

}  // namespace velmora::cli
