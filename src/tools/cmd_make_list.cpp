// SPDX-License-Identifier: Apache-2.0
// velmora make-list: builds a sealed object list from files, directories and registry
// keys, or re-baselines an existing one with --update. It never replaces a list by
// accident: an existing LIST needs --force, and a root that gives nothing stops the run.
#include <array>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/slots.h"
#include "lists/attributes.h"
#include "lists/entry_maker.h"
#include "lists/list_transactions.h"
#include "lists/log.h"
#include "lists/object_list.h"
#include "shared/seal.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/progress.h"
#include "tools/report.h"

namespace velmora::cli {
namespace {

// Turns the words of the command line into one request, either making a new sealed list or
// updating an existing one, and turns the result into text and an exit code. ParseArgs fills
// MakeListArgs and checks which options go together, so that MakeList and UpdateList can use the
// optionals of their mode without testing them again. The list work itself is done by
// MakeSealedList and UpdateSealedList, which call back into ListWorkReport while they run. Its
// Done has to be called before results are printed, because the progress line shares the terminal
// with them.
std::string Usage() {
  return "usage: velmora make-list -a ALG [--key-file F] [-j N] -o LIST [--force] [--keep-going]\n"
         "                         [-v] [--attributes SET] [--exclude GLOB]... ROOT...\n"
         "       velmora make-list --update LIST [--key-file F] [-j N] [--dry-run] [-v]\n"
         "                         [--format text|json] [-a ALG] [--attributes SET]\n"
         "                         [--exclude GLOB]... [ROOT...]\n"
         "Writes the object list LIST (UTF-8 XML, replaced in one step) with one entry per\n"
         "object and seals it into LIST.hmac, for the service VLService to verify, and\n"
         "prints 'N objects listed in LIST.'\n"
         "ROOT is\n"
         "  a file            one entry (a symbolic link named here is followed);\n"
         "  a directory       every regular file below it, recursively, sorted by full path;\n"
         "                    links to files are listed; links to directories are not\n"
         "                    followed and pipes, devices and sockets are not listed, each\n"
         "                    named on stderr (several of a kind are counted: '5 links to\n"
         "                    directories not followed; -v lists them');\n"
         "  a registry key    ROOT\\SUB\\KEY with ROOT a hive name or HKLM, HKCU, HKCR, HKU,\n"
         "                    HKCC; the key with its values and sub-keys is one entry.\n"
         "Paths are written absolute. Each object is listed once; LIST and LIST.hmac never.\n" +
         AlgorithmHelp(SlotChoice::Checksums, "  -a ALG            ", "                    ") +
         "  -o LIST           the list to write; an existing LIST is replaced only with --force\n"
         "  --force           replace an existing LIST (its old baseline is lost; to\n"
         "                    re-baseline a list, use --update)\n"
         "  --keep-going      a ROOT that cannot be read (missing, permission denied) is named\n"
         "                    and the rest is listed; without it nothing is written\n"
         "  -v, --verbose     name every link, pipe, device and socket passed over, also\n"
         "                    several of a kind\n"
         "  --attributes SET  the attributes each file's and directory's entry records beside\n"
         "                    its checksum, for check-list and the service to compare: names\n"
         "                    joined by commas, 'all' or 'none' (default " + AttributeSetText(platform::DefaultFileAttributes()) + ";\n"
         "                    this system knows " + AttributeSetText(platform::SupportedFileAttributes()) + ");\n"
         "                    with --update, default: those LIST records\n"
         "  --exclude GLOB    leave out what a directory holds whose name (GLOB without a path\n"
         "                    separator) or full path (GLOB with one) matches; '*' matches any\n"
         "                    characters, '?' one; an excluded directory is not entered\n"
         "  --update LIST     check LIST's seal (refused unless it matches), recompute every\n"
         "                    verified entry with its own algorithm and print 'changed OBJECT',\n"
         "                    'missing OBJECT', 'unreadable OBJECT' or 'attributes_changed\n"
         "                    OBJECT (WHAT)'; with ROOTs, and in the directories LIST records, files and\n"
         "                    keys under them that LIST lacks are added ('added OBJECT', with\n"
         "                    -a ALG, by default the one algorithm LIST's entries use); then\n"
         "                    rewrite and reseal. Missing objects are dropped from the list;\n"
         "                    unreadable ones keep their old checksum; entries the service\n"
         "                    ignores (check 0, empty hash) are not carried over.\n"
         "  --dry-run         with --update: print what would change, write nothing (no lock\n"
         "                    is taken, nothing a killed writer left is finished)\n"
         "  --format json     with --update: JSON Lines on stdout, one record per change\n"
         "                    (object, kind, alg, status, expected, actual, expected_hex,\n"
         "                    actual_hex, reason) and a last one with the counts, the list\n"
         "                    and whether it was written\n" +
         std::string(kKeyFileHelp) + kWorkersHelp +
         "Every file under a ROOT is listed or named on stderr with the reason it is not (a\n"
         "path too long, a name this system cannot write, permission denied); no entry is\n"
         "ever written without its real checksum. On a terminal, progress is shown on stderr.\n"
         "Exit status: 0 every object listed (--update: the list was updated, or would be);\n"
         "1 some object left out, or a ROOT cannot be read (--update: some object could not\n"
         "be read); 2 --update refused: the seal of LIST is missing or does not match;\n"
         "3 LIST exists (give --force) or cannot be read, written or sealed; 64 usage error\n"
         "or unusable key.\n";
}

// Also the code for a ROOT that cannot be read, even though nothing is written then unless
// --keep-going was given.
constexpr int kExitLeftOut = 1;
constexpr int kExitSealRefused = 2;
constexpr int kExitListFailed = 3;

// An empty optional means the option was not given, which the mode checks rely on. Three options
// are held twice, as typed and as converted: algorithm and alg, attributeNames and attributes,
// format and reportFormat. Code after ParseArgs should use the converted one.
struct MakeListArgs {
  std::optional<std::string> algorithm;
  std::optional<std::int16_t> alg;
  std::optional<std::string> keyFile;
  std::optional<std::string> output;
  std::optional<std::string> update;
  std::optional<std::string> format;
  std::optional<std::string> attributeNames;
  std::optional<platform::FileAttributeSet> attributes;
  OutputFormat reportFormat = OutputFormat::Text;
  bool force = false;
  bool keepGoing = false;
  bool dryRun = false;
  bool verbose = false;
  unsigned workers = 1;
  std::vector<std::string> excludes;
  std::vector<std::string> roots;
};

// Leaves `alg` empty without complaint when -a is absent, because an update can do without it.
// ParseArgs demands it later, for a new list only.
std::optional<int> ParseAlgorithm(Context& context, const CommandLine& line, MakeListArgs& parsed) {
  if (!parsed.algorithm) return std::nullopt;
  const auto slot = ParseSlot(*parsed.algorithm);
  if (!slot) return line.UsageError(context, "unknown algorithm '" + *parsed.algorithm + "'");
  // A name can be a known slot and still be of no use here: an entry needs a checksum text that a
  // later check can compare.
  if (!SlotGivesChecksumText(*slot))
    return line.UsageError(context, "algorithm '" + *parsed.algorithm + "' gives no checksum to verify");
  parsed.alg = static_cast<std::int16_t>(*slot);
  return std::nullopt;
}

// Gives nullopt to go on, otherwise the exit code to return. Single values are checked before
// combinations, so an unknown algorithm is reported ahead of, say, a missing -o.
std::optional<int> ParseArgs(Context& context, Args args, MakeListArgs& parsed) {
  CommandLine line("make-list", Usage());
  line.AddValue("-a,--algorithm", parsed.algorithm, "an algorithm");
  line.AddKeyFile(parsed.keyFile);
  line.AddWorkers(parsed.workers);
  line.AddValue("-o,--output", parsed.output, "a list");
  line.AddValue("--update", parsed.update, "a list");
  line.AddValue("--format", parsed.format, "text or json");
  line.AddFlag("--force", parsed.force);
  line.AddFlag("--keep-going", parsed.keepGoing);
  line.AddFlag("--dry-run", parsed.dryRun);
  line.AddFlag("-v,--verbose", parsed.verbose);
  line.AddValue("--attributes", parsed.attributeNames, "a set of attributes");
  line.AddRepeated("--exclude", parsed.excludes, "a pattern");
  line.AddOperands(parsed.roots);
  if (auto exit = line.Parse(context, args)) return exit;
  if (auto exit = ParseAlgorithm(context, line, parsed)) return exit;
  if (parsed.attributeNames) {
    // Stays empty when the option is absent, and each mode then applies its own default: the
    // platform's set for a new list, the attributes the list already records for an update.
    parsed.attributes = ParseAttributeSet(*parsed.attributeNames);
    if (!parsed.attributes)
      return line.UsageError(context, "--attributes takes names of " +
                                          AttributeSetText(platform::SupportedFileAttributes()) +
                                          " joined by commas, all or none");
  }
  // This branch returns in every case, so the checks after it concern new lists only.
  if (parsed.update) {
    // An update writes back to the list it names and has its own rules for what is unreadable, so
    // these options would have nothing to act on.
    if (parsed.output || parsed.force || parsed.keepGoing)
      return line.UsageError(context, "--update takes no -o, --force or --keep-going");
    // --attributes is not part of this test: it may be given with --update and no ROOT.
    if (parsed.roots.empty() && (parsed.algorithm || !parsed.excludes.empty()))
      return line.UsageError(context, "-a and --exclude go with --update only when ROOTs are given");
    return line.TakeFormat(context, parsed.format, parsed.reportFormat);
  }
  // Tests whether --format was given, not what it says, so even `--format text` is refused without
  // --update.
  if (parsed.dryRun || parsed.format) return line.UsageError(context, "--dry-run and --format go with --update");
  // The order decides which gap is named first: a bare `make-list` is told about -a, then about
  // -o, then about ROOT. MakeList dereferences `alg` and `output` on the strength of these checks.
  if (!parsed.algorithm) return line.UsageError(context, "-a ALG is required");
  if (!parsed.output) return line.UsageError(context, "-o LIST is required");
  if (parsed.roots.empty()) return line.UsageError(context, "no ROOT given");
  return std::nullopt;
}

// Names as the log writes them, so that a name holding a line end or a terminal escape
// cannot forge a line or drive the terminal.
std::string Shown(std::string_view text) { return EscapeControlBytes(text); }

// The exit code of a list that could not be written (or locked); the failure is printed.
int ListWriteExit(Context& context, const std::string& problem) {
  // The problem text may contain a path, hence Shown.
  context.err << "velmora make-list: " << Shown(problem) << '\n';
  return kExitListFailed;
}

// Doubles as the "no known reason" index, one past the last valid one; arrays indexed by
// ReasonIndex therefore need kReasons + 1 elements.
constexpr std::size_t kReasons = std::size(kPassedOverReasons);

// The index in kPassedOverReasons of the reason a note ("what: reason") gives; kReasons
// for none of them.
std::size_t ReasonIndex(std::string_view note) {
  // The separator is part of the comparison: a note matches when it ends in ": " and the reason,
  // not when a file name merely ends in the same words. The first match in table order wins.
  for (std::size_t i = 0; i < kReasons; ++i)
    if (note.ends_with(": " + std::string(kPassedOverReasons[i].reason))) return i;
  return kReasons;
}

// Tells on stderr what the work on a list found and left out, and draws its progress.
// What is passed over is named one by one when `verbose`, else counted wherever several
// are passed over for the same reason: a tree's usual links would bury what was left out.
class ListWorkReport final : public ListWorkObserver {
 public:
  // The total is not known yet, so progress starts at 0 and Hashing sets it.
  ListWorkReport(Context& context, bool verbose) : context_(context), progress_(context, 0), verbose_(verbose) {}

  // Prints the problems first, then the notes that are named singly, then one line for each reason
  // that is counted.
  void Collected(const CollectedObjects& collected) override {
    for (const std::string& problem : collected.problems) context_.err << "velmora make-list: " << Shown(problem) << " (left out)\n";
    // One more count than reasons: notes of no known reason, always named.
    std::array<std::size_t, kReasons + 1> counts{};
    // Counting needs a pass of its own: whether a note is printed depends on how many share its
    // reason, which is known only after the last one.
    for (const std::string& note : collected.passedOver) ++counts[ReasonIndex(note)];
    // With five notes of one reason and one of another, the five become a single counted line and
    // the other is named. The bound on `reason` keeps the extra slot out, since it has no entry in
    // kPassedOverReasons to describe it.
    const auto counted = [&](std::size_t reason) { return !verbose_ && reason < kReasons && counts[reason] > 1; };
    for (const std::string& note : collected.passedOver)
      if (!counted(ReasonIndex(note))) context_.err << "velmora make-list: " << Shown(note) << '\n';
    // Counted lines come out in the order of the table, not in the order the objects were found.
    for (std::size_t reason = 0; reason < kReasons; ++reason)
      if (counted(reason))
        context_.err << "velmora make-list: " << counts[reason] << ' ' << kPassedOverReasons[reason].several
                     << "; -v lists them\n";
  }
  // Sets the total that the EntryMade calls then advance towards.
  void Hashing(std::size_t objects) override { progress_.SetTotal(objects); }
  void EntryMade(std::uint64_t bytesHashed) override { progress_.Advance(bytesHashed); }
  // Clears the progress line first, because both go to err and the message would otherwise be
  // appended to a half-drawn line.
  void LeftOut(const vtvitem& object, const platform::Error& why) override {
    progress_.Clear();
    context_.err << "velmora make-list: " << Shown(ObjectDisplayName(object)) << ": " << Shown(why.message)
                 << " (left out)\n";
  }
  // Ends the progress line, so that what is printed next starts at the left margin.
  void Done() { progress_.Clear(); }

 private:
  // Held by reference, so the context has to outlive the report; both users create the report as a
  // local of a function that was handed the context.
  Context& context_;
  Progress progress_;
  bool verbose_;
};

// The roots that gave nothing, named on stderr with `consequence`.
void ReportUnreadableRoots(Context& context, const std::vector<std::string>& roots, std::string_view consequence) {
  // `consequence` follows "cannot be read" directly, so it must bring its own separator, as in ";
  // nothing written"; an empty one ends the line there.
  for (const std::string& root : roots) context.err << "velmora make-list: " << Shown(root) << " cannot be read" << consequence << '\n';
}

// Needs `output` and `alg` to be set, which ParseArgs guarantees when --update is absent.
int MakeList(Context& context, const MakeListArgs& parsed, const std::string& key) {
  // Filled by position, so the order must follow ListMaking's members. `force` and `keepGoing` are
  // neighbouring bools: swapping them would compile and let one option act as the other. The path
  // is made absolute here, so the messages below show the absolute name too.
  const ListMaking making{std::filesystem::absolute(*parsed.output).string(),
                          key,
                          *parsed.alg,
                          parsed.attributes.value_or(platform::DefaultFileAttributes()),
                          {parsed.roots, parsed.excludes, parsed.workers},
                          parsed.force,
                          parsed.keepGoing};
  ListWorkReport report(context, parsed.verbose);
  const ListMakingResult made =
      MakeSealedList(*context.platform.registry, *context.platform.privileges, making, report);
  report.Done();
  // Each outcome returns from its case except NotWritten, which leaves the switch for the shared
  // failure message at the end.
  switch (made.outcome) {
    case ListMakingOutcome::Written:
      context.out << ObjectsText(made.entryCount) << " listed in " << Shown(making.list) << ".\n";
      // The list is in place either way; 1 tells a script that it does not cover everything that
      // was asked for.
      return made.leftOut ? kExitLeftOut : 0;
    case ListMakingOutcome::Exists:
      context.err << "velmora make-list: " << Shown(making.list)
                  << " exists; nothing written (--force replaces it, --update re-baselines it)\n";
      return kExitListFailed;
    case ListMakingOutcome::RootUnreadable:
      ReportUnreadableRoots(context, made.unreadableRoots, "; nothing written (--keep-going lists the rest)");
      return kExitLeftOut;
    case ListMakingOutcome::NotWritten: break;
  }
  return ListWriteExit(context, made.problem);
}

// --- --update ---------------------------------------------------------------------------

// In the order of ObjectChangeKind.
constexpr Verdict kChangeVerdicts[] = {Verdict::Changed, Verdict::Missing, Verdict::Unreadable,
                                       Verdict::AttributesChanged};

// Prints the changes as lines ("changed OBJECT") or JSON records, and tallies them.
class UpdateReport {
 public:
  // The format is fixed for the whole report, so the output cannot mix lines and records.
  UpdateReport(Context& context, OutputFormat format) : context_(context), json_(format == OutputFormat::Json) {}

  // `actual`, `reason` and `attributes` each apply to certain verdicts only, and the caller leaves
  // the others empty or null. The text line does not show `actual`; it appears in the JSON record
  // alone.
  void Change(const vtvitem& item, Verdict verdict, std::optional<std::string_view> actual,
              std::optional<std::string_view> reason, const std::vector<AttributeChange>* attributes = nullptr) {
    // Tallied before the formats part, so that the counts hold whichever way the change is
    // printed.
    counts_.Add(verdict);
    if (json_) {
      // The reason travels inside the record, so the JSON form returns before the err line below.
      WriteObjectRecord(context_.out, item, verdict, actual, reason, RecordOf::Entry, attributes);
      return;
    }
    const std::string object = Shown(ObjectDisplayName(item));
    context_.out << VerdictWord(verdict) << ' ' << object;
    // Null means the verdict has no attribute details; otherwise the line reads like
    // "attributes_changed OBJECT (WHAT)".
    if (attributes != nullptr) context_.out << " (" << Shown(DescribeChanges(*attributes)) << ')';
    context_.out << '\n';
    // The change line goes to out and its reason to err, so a script reading stdout sees one line
    // per change.
    if (reason) context_.err << "velmora make-list: " << object << ": " << Shown(*reason) << " (old checksum kept)\n";
  }

  // The JSON report's last record.
  void End(const std::string& list, std::size_t entries, SealResult seal, bool written, int exitCode,
           const std::optional<std::string>& error, bool attributes) {
    // In JSON the closing record is written for failures as well, with `written` false and an
    // `error` text. The text form prints the error alone and says nothing on success.
    if (json_) {
      nlohmann::json summary{{"objects", entries}};
      // AttributesChanged is kept out of this loop because its count appears only when attributes
      // are in play. The other counts are written even when they are 0.
      for (Verdict verdict : {Verdict::Changed, Verdict::Added, Verdict::Missing, Verdict::Unreadable})
        summary[std::string(VerdictWord(verdict))] = counts_[verdict];
      if (attributes) summary[std::string(VerdictWord(Verdict::AttributesChanged))] = counts_[Verdict::AttributesChanged];
      nlohmann::json record{{"summary", summary}, {"list", JsonText(list)}, {"seal", SealVerdictWord(seal)},
                            {"written", written}, {"exit", exitCode}};
      // The key is absent on success, so a reader can test for its presence.
      if (error) record["error"] = JsonText(*error);
      WriteJsonLine(context_.out, record);
    } else if (error) {
      context_.err << "velmora make-list: " << Shown(*error) << '\n';
    }
    context_.out.flush();
  }

 private:
  Context& context_;
  bool json_;
  // Filled by Change and read by End, so End has to come after the last Change.
  VerdictCounts counts_;
};

// Why a list's seal refuses the update.
std::string SealRefusal(SealResult seal, const std::string& list) {
  // Unreadable gets a message about the seal file itself; any other result is worded as a
  // mismatch, so call this only for a refused seal.
  if (seal == SealResult::Unreadable) return DescribeSealFileProblem(list).message + "; not updating " + list;
  return "the seal of " + list + " does not match " + std::string(kSealMismatchCauses) + "; not updating it";
}

// The exit code of an update that changed nothing; its problem is printed.
int UpdateFailureExit(Context& context, const std::string& list, const ListUpdateResult& updated) {
  // Only AlgorithmNeeded prints here. For the other outcomes UpdateList passes the problem to
  // UpdateReport::End, and printing it here too would say it twice.
  switch (updated.outcome) {
    case ListUpdateOutcome::SealRefused: return kExitSealRefused;
    case ListUpdateOutcome::RootUnreadable: return kExitLeftOut;
    case ListUpdateOutcome::AlgorithmNeeded:
      context.err << "velmora make-list: the entries of " << Shown(list)
                  << " use several algorithms; give -a ALG for the files to add\n";
      return kExitUsage;
    // Stands for the remaining failures. Updated does not get this far, since UpdateList handles
    // it itself.
    default: return kExitListFailed;
  }
}

// The changes are printed after UpdateSealedList has returned, so what appears on out describes
// finished work. The order is changes, then additions, then any failure, then the closing record.
int UpdateList(Context& context, const MakeListArgs& parsed, const std::string& key) {
  const std::string& list = *parsed.update;
  // Also filled by position. Unlike MakeList, it passes `alg` and `attributes` on as optionals, so
  // that "not given" reaches the update and the list's own values can apply.
  const ListUpdate update{
      list, key, parsed.alg, parsed.attributes, {parsed.roots, parsed.excludes, parsed.workers}, parsed.dryRun};
  ListWorkReport work(context, parsed.verbose);
  const ListUpdateResult updated =
      UpdateSealedList(*context.platform.registry, *context.platform.privileges, update, work);
  work.Done();
  UpdateReport report(context, parsed.reportFormat);
  // Treated as a usage error: one line on err and exit code 64, with no closing record on out even
  // in JSON.
  if (updated.outcome == ListUpdateOutcome::AlgorithmNeeded) return UpdateFailureExit(context, list, updated);
  // What was found is told even when the new list could not be written.
  bool unreadable = updated.leftOut;
  for (const ObjectChange& change : updated.changes) {
    // The enum value is used as an index, so a new ObjectChangeKind needs its verdict at the same
    // position in kChangeVerdicts.
    const Verdict verdict = kChangeVerdicts[static_cast<int>(change.kind)];
    std::optional<std::string_view> actual;
    // A view into `updated`, which outlives the loop; no text is copied.
    if (verdict == Verdict::Changed) actual = change.actual;
    std::optional<std::string_view> reason;
    if (verdict == Verdict::Unreadable) reason = change.reason;
    // The pointer is null for other verdicts, since a non-null one makes the text form add the
    // parentheses.
    report.Change(change.object, verdict, actual, reason,
                  verdict == Verdict::AttributesChanged ? &change.attributes : nullptr);
    // Once set it stays set. Changed and missing objects do not count towards it, because finding
    // them is what an update is for.
    unreadable = unreadable || verdict == Verdict::Unreadable;
  }
  // The new entry's own checksum is passed as the actual value.
  for (const vtvitem& entry : updated.added) report.Change(entry, Verdict::Added, entry.hash, std::nullopt);
  // Pushes the change lines out before anything goes to err below, so that the two streams keep
  // their order on a terminal.
  context.out.flush();

  if (updated.outcome != ListUpdateOutcome::Updated) {
    // Starts from the text the update gave; two outcomes replace it with wording of their own.
    std::string problem = updated.problem;
    if (updated.outcome == ListUpdateOutcome::SealRefused) problem = SealRefusal(updated.seal, list);
    if (updated.outcome == ListUpdateOutcome::RootUnreadable) {
      // The roots are named one by one first, then the general problem follows through End.
      ReportUnreadableRoots(context, updated.unreadableRoots, "");
      problem = "nothing updated: a ROOT cannot be read";
    }
    const int exitCode = UpdateFailureExit(context, list, updated);
    // Passes 0 entries and `written` false because no new list came of it; the counts of the
    // changes reported above still appear in the JSON summary.
    report.End(list, 0, updated.seal, false, exitCode, problem, !updated.attributes.Empty());
    return exitCode;
  }
  // Three changed and one missing object give 0; a single unreadable one, or something left out
  // while collecting, gives 1.
  const int exitCode = unreadable ? kExitLeftOut : 0;
  // A dry run ends here too, with the same exit code a real run would give for these findings;
  // only `written` differs.
  report.End(list, updated.entryCount, updated.seal, !parsed.dryRun, exitCode, std::nullopt,
             !updated.attributes.Empty());
  return exitCode;
}

}  // namespace

// The key is loaded after parsing, so a usage error or --help does not need one. An unusable key
// shares exit code 64 with usage errors.
int RunMakeList(Context& context, Args args) {
  MakeListArgs parsed;
  if (auto exit = ParseArgs(context, args, parsed)) return *exit;
  const auto key = LoadCliSealKey(context, "make-list", parsed.keyFile);
  if (!key) return kExitUsage;
  // The presence of --update alone picks the mode.
  return parsed.update ? UpdateList(context, parsed, *key) : MakeList(context, parsed, *key);
}

}  // namespace velmora::cli
