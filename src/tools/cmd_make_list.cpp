// velmora make-list: builds a sealed object list from files, directories and registry
// keys, or re-baselines an existing one with --update. It never replaces a list by
// accident: an existing LIST needs --force, and a root that gives nothing stops the run.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "checksum/hash_manager.h"
#include "checksum/slots.h"
#include "lists/object_list.h"
#include "lists/object_names.h"
#include "lists/object_collection.h"
#include "lists/entry_maker.h"
#include "lists/object_list_text.h"
#include "lists/list_update.h"
#include "shared/seal.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/progress.h"
#include "tools/report.h"
#include "platform/file_probe.h"

namespace velmora::cli {
namespace {

std::string Usage() {
  return "usage: velmora make-list -a ALG [--key-file F] [-j N] -o LIST [--force] [--keep-going]\n"
         "                         [--exclude GLOB]... ROOT...\n"
         "       velmora make-list --update LIST [--key-file F] [-j N] [--dry-run]\n"
         "                         [--format text|json] [-a ALG] [--exclude GLOB]... [ROOT...]\n"
         "Writes the object list LIST (UTF-8 XML, replaced in one step) with one entry per\n"
         "object and seals it into LIST.hmac, for the service VLService to verify.\n"
         "ROOT is\n"
         "  a file            one entry (a symbolic link named here is followed);\n"
         "  a directory       every regular file below it, recursively, sorted by full path;\n"
         "                    links to files are listed; links to directories are not\n"
         "                    followed and pipes, devices and sockets are not listed, each\n"
         "                    named on stderr;\n"
         "  a registry key    ROOT\\SUB\\KEY with ROOT a hive name or HKLM, HKCU, HKCR, HKU,\n"
         "                    HKCC; the key with its values and sub-keys is one entry.\n"
         "Paths are written absolute. Each object is listed once; LIST and LIST.hmac never.\n" +
         AlgorithmHelp(SlotChoice::Checksums, "  -a ALG            ", "                    ") +
         "  -o LIST           the list to write; an existing LIST is replaced only with --force\n"
         "  --force           replace an existing LIST (its old baseline is lost; to\n"
         "                    re-baseline a list, use --update)\n"
         "  --keep-going      a ROOT that cannot be read (missing, permission denied) is named\n"
         "                    and the rest is listed; without it nothing is written\n"
         "  --exclude GLOB    leave out what a directory holds whose name (GLOB without a path\n"
         "                    separator) or full path (GLOB with one) matches; '*' matches any\n"
         "                    characters, '?' one; an excluded directory is not entered\n"
         "  --update LIST     check LIST's seal (refused unless it matches), recompute every\n"
         "                    verified entry with its own algorithm and print 'changed OBJECT',\n"
         "                    'missing OBJECT' or 'unreadable OBJECT'; with ROOTs, files and\n"
         "                    keys under them that LIST lacks are added ('added OBJECT', with\n"
         "                    -a ALG, by default the one algorithm LIST's entries use); then\n"
         "                    rewrite and reseal. Missing objects are dropped from the list;\n"
         "                    unreadable ones keep their old checksum; entries the service\n"
         "                    ignores (check 0, empty hash) are not carried over.\n"
         "  --dry-run         with --update: print what would change, write nothing\n"
         "  --format json     with --update: JSON Lines on stdout, one record per change\n"
         "                    (object, kind, alg, status, expected, actual, reason) and a last\n"
         "                    one with the counts, the list and whether it was written\n" +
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

constexpr int kExitLeftOut = 1;
constexpr int kExitSealRefused = 2;
constexpr int kExitListFailed = 3;

struct MakeListArgs {
  std::optional<std::string> algorithm;
  std::optional<std::int16_t> alg;
  std::optional<std::string> keyFile;
  std::optional<std::string> output;
  std::optional<std::string> update;
  std::optional<std::string> format;
  OutputFormat reportFormat = OutputFormat::Text;
  bool force = false;
  bool keepGoing = false;
  bool dryRun = false;
  unsigned workers = 1;
  std::vector<std::string> excludes;
  std::vector<std::string> roots;
};

std::optional<int> ParseAlgorithm(Context& context, const CommandLine& line, MakeListArgs& parsed) {
  if (!parsed.algorithm) return std::nullopt;
  const auto slot = ParseSlot(*parsed.algorithm);
  if (!slot) return line.UsageError(context, "unknown algorithm '" + *parsed.algorithm + "'");
  if (!SlotGivesChecksumText(*slot))
    return line.UsageError(context, "algorithm '" + *parsed.algorithm + "' gives no checksum to verify");
  parsed.alg = static_cast<std::int16_t>(*slot);
  return std::nullopt;
}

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
  line.AddRepeated("--exclude", parsed.excludes, "a pattern");
  line.AddOperands(parsed.roots);
  if (auto exit = line.Parse(context, args)) return exit;
  if (auto exit = ParseAlgorithm(context, line, parsed)) return exit;
  if (parsed.update) {
    if (parsed.output || parsed.force || parsed.keepGoing)
      return line.UsageError(context, "--update takes no -o, --force or --keep-going");
    if (parsed.roots.empty() && (parsed.algorithm || !parsed.excludes.empty()))
      return line.UsageError(context, "-a and --exclude go with --update only when ROOTs are given");
    if (parsed.format) {
      const auto format = ParseOutputFormat(*parsed.format);
      if (!format) return line.UsageError(context, "--format takes text or json");
      parsed.reportFormat = *format;
    }
    return std::nullopt;
  }
  if (parsed.dryRun || parsed.format) return line.UsageError(context, "--dry-run and --format go with --update");
  if (!parsed.algorithm) return line.UsageError(context, "-a ALG is required");
  if (!parsed.output) return line.UsageError(context, "-o LIST is required");
  if (parsed.roots.empty()) return line.UsageError(context, "no ROOT given");
  return std::nullopt;
}

// Prints "velmora make-list: WHAT: WHY" at the left margin.
void Report(Context& context, Progress& progress, const std::string& what, const std::string& why) {
  progress.Clear();
  context.err << "velmora make-list: " << what << ": " << why << '\n';
}

// The exit code of writing (or locking) the list; a failure is printed.
int ListWriteExit(Context& context, const platform::Status& written) {
  if (!written) {
    context.err << "velmora make-list: " << written.error().message << '\n';
    return kExitListFailed;
  }
  return 0;
}

// The list, its seal and its writers' lock file, which are never listed.
std::vector<std::filesystem::path> ListFiles(const std::string& list) {
  return {list, SealFileName(list), SealedFileLockName(list)};
}

// What collecting the roots found and could not list, said on stderr.
void ReportCollected(Context& context, const CollectedObjects& collected) {
  for (const std::string& problem : collected.problems) context.err << "velmora make-list: " << problem << " (left out)\n";
  for (const std::string& note : collected.passedOver) context.err << "velmora make-list: " << note << '\n';
}

// The roots that gave nothing stop the run unless --keep-going; true when it stops.
bool StopsForUnreadableRoots(Context& context, const std::vector<std::string>& roots, bool keepGoing) {
  if (roots.empty() || keepGoing) return false;
  for (const std::string& root : roots)
    context.err << "velmora make-list: " << root << " cannot be read; nothing written (--keep-going lists the rest)\n";
  return true;
}

// Computes the entries of `objects` with `alg` into `entries`, in order; what cannot be
// read is named and left out. Gives the keys among them that could not be read: each is
// a root of its own.
std::vector<std::string> MakeEntries(Context& context, EntryMaker& maker, Progress& progress,
                                     const ObjectNames& objects, std::int16_t alg, ObjectListText& entries,
                                     bool& leftOut, std::vector<vtvitem>* added = nullptr) {
  std::vector<std::string> unreadableKeys;
  maker.MakeInOrder(
      objects.size(),
      [&](std::size_t index) {
        vtvitem object = objects[index];
        object.alg = alg;
        return object;
      },
      [&](std::size_t, const vtvitem& object, platform::Result<vtvitem>&& entry, std::string_view element) {
        if (entry) {
          progress.Advance(static_cast<std::uint64_t>(entry->size));
          entries.AddRendered(element);
          if (added) added->push_back(std::move(*entry));
          return;
        }
        Report(context, progress, ObjectDisplayName(object), entry.error().message + " (left out)");
        progress.Advance(0);
        leftOut = true;
        if (object.obj) unreadableKeys.push_back(ObjectDisplayName(object));
      });
  return unreadableKeys;
}

int MakeList(Context& context, const MakeListArgs& parsed, const std::string& key) {
  const std::filesystem::path output = std::filesystem::absolute(*parsed.output);
  // Held from the existence check to the write, so no list appears unseen in between.
  const auto lock = LockSealedFile(output.string(), key);
  if (!lock) return ListWriteExit(context, std::unexpected(lock.error()));
  std::error_code error;
  if (!parsed.force && std::filesystem::exists(std::filesystem::symlink_status(output, error))) {
    context.err << "velmora make-list: " << output.string()
                << " exists; nothing written (--force replaces it, --update re-baselines it)\n";
    return kExitListFailed;
  }
  const CollectedObjects collected =
      CollectObjects(parsed.roots, parsed.excludes, ListFiles(output.string()), parsed.workers);
  ReportCollected(context, collected);
  if (StopsForUnreadableRoots(context, collected.unreadableRoots, parsed.keepGoing)) return kExitLeftOut;
  bool leftOut = !collected.problems.empty();

  // The text goes to the staged list as the entries come; dropped unfinished, it is removed.
  auto writer = SealedFileWriter::Begin(*lock, key);
  if (!writer) return ListWriteExit(context, std::unexpected(writer.error()));
  ObjectListText entries([&](std::string_view piece) { return writer->Append(piece); });
  EntryMaker maker(*context.platform.registry, *context.platform.privileges, parsed.workers);
  std::vector<std::string> unreadableKeys;
  {
    Progress progress(context, collected.objects.size());
    unreadableKeys = MakeEntries(context, maker, progress, collected.objects, *parsed.alg, entries, leftOut);
  }
  if (StopsForUnreadableRoots(context, unreadableKeys, parsed.keepGoing)) return kExitLeftOut;
  if (const int failed = ListWriteExit(context, CommitObjectList(entries, *writer))) return failed;
  return leftOut ? kExitLeftOut : 0;
}

// --- --update ---------------------------------------------------------------------------

// In the order of ObjectChangeKind.
constexpr Verdict kChangeVerdicts[] = {Verdict::Changed, Verdict::Missing, Verdict::Unreadable};

// Files by full path and keys by their name: the same object however it was found.
std::string Identity(const vtvitem& item) { return (item.obj ? "K" : "F") + ObjectDisplayName(item); }

// The algorithm for added objects: -a, else the one all entries of the list use.
std::optional<std::int16_t> AdditionAlgorithm(const MakeListArgs& parsed, const ObjectItems& items) {
  if (parsed.alg) return parsed.alg;
  if (items.empty()) return std::nullopt;
  const std::int16_t first = items[0].alg;
  if (!SlotGivesChecksumText(first)) return std::nullopt;
  const bool shared = std::ranges::all_of(items, [&](const vtvitem& item) { return item.alg == first; });
  return shared ? std::optional(first) : std::nullopt;
}

// Prints the changes as lines ("changed OBJECT") or JSON records, and tallies them.
class UpdateReport {
 public:
  UpdateReport(Context& context, OutputFormat format) : context_(context), json_(format == OutputFormat::Json) {}

  void Change(const vtvitem& item, Verdict verdict, std::optional<std::string_view> actual,
              std::optional<std::string_view> reason) {
    counts_.Add(verdict);
    if (json_) {
      WriteObjectRecord(context_.out, item, verdict, actual, reason);
      return;
    }
    context_.out << VerdictWord(verdict) << ' ' << ObjectDisplayName(item) << '\n';
    if (reason)
      context_.err << "velmora make-list: " << ObjectDisplayName(item) << ": " << *reason << " (old checksum kept)\n";
  }

  // The JSON report's last record.
  void End(const std::string& list, std::size_t entries, std::string_view seal, bool written, int exitCode,
           const std::optional<std::string>& error) {
    if (json_) {
      nlohmann::json summary{{"objects", entries}};
      for (Verdict verdict : {Verdict::Changed, Verdict::Added, Verdict::Missing, Verdict::Unreadable})
        summary[std::string(VerdictWord(verdict))] = counts_[verdict];
      nlohmann::json record{{"summary", summary}, {"list", JsonText(list)}, {"seal", seal},
                            {"written", written}, {"exit", exitCode}};
      if (error) record["error"] = JsonText(*error);
      WriteJsonLine(context_.out, record);
    } else if (error) {
      context_.err << "velmora make-list: " << *error << '\n';
    }
    context_.out.flush();
  }

 private:
  Context& context_;
  bool json_;
  VerdictCounts counts_;
};

// Why a list's seal refuses the update, or nothing when it matches.
std::optional<std::string> SealRefusal(const SealedFile& sealed, const std::string& list) {
  if (sealed.result == SealResult::Unreadable)
    return DescribeSealFileProblem(list).message + "; not updating " + list;
  if (sealed.result == SealResult::Mismatch)
    return "the seal of " + list +
           " does not match (changed since it was sealed, or sealed with another key); not updating it";
  return std::nullopt;
}

int UpdateList(Context& context, const MakeListArgs& parsed, const std::string& key) {
  const std::string& list = *parsed.update;
  UpdateReport report(context, parsed.reportFormat);
  auto fail = [&](int exitCode, std::string_view seal, const std::string& why) {
    report.End(list, 0, seal, false, exitCode, why);
    return exitCode;
  };
  // Held from reading the list to writing it, so no concurrent change is lost.
  const auto lock = LockSealedFile(list, key);
  if (!lock) return fail(kExitListFailed, "unreadable", lock.error().message);
  CHashManager hasher;
  SealedFile sealed = ReadSealedFile(hasher, list, key);
  if (!sealed.fileRead) {
    const platform::Status readable = platform::ProbeReadable(list);
    return fail(kExitListFailed, "mismatch", readable ? "cannot read " + list : readable.error().message);
  }
  if (const auto refusal = SealRefusal(sealed, list))
    return fail(kExitSealRefused, sealed.result == SealResult::Unreadable ? "unreadable" : "mismatch", *refusal);

  ObjectItems items;
  if (auto read = ReadObjectItems(std::move(sealed.content), items, nullptr, nullptr, parsed.workers); !read)
    return fail(kExitListFailed, "match", list + ": " + read.error().message);

  // Objects under the roots that the list lacks.
  ObjectNames newObjects;
  bool leftOut = false;
  if (!parsed.roots.empty()) {
    const CollectedObjects collected =
        CollectObjects(parsed.roots, parsed.excludes, ListFiles(std::filesystem::absolute(list).string()),
                       parsed.workers);
    ReportCollected(context, collected);
    if (!collected.unreadableRoots.empty()) {
      for (const std::string& root : collected.unreadableRoots)
        context.err << "velmora make-list: " << root << " cannot be read\n";
      return fail(kExitLeftOut, "match", "nothing updated: a ROOT cannot be read");
    }
    leftOut = !collected.problems.empty();
    std::set<std::string> listed;
    for (const vtvitem& item : items) listed.insert(Identity(item));
    for (std::size_t index = 0; index < collected.objects.size(); ++index) {
      const vtvitem object = collected.objects[index];
      if (!listed.contains(Identity(object))) newObjects.Add(object.path + object.name, object.path.size(), object.obj);
    }
  }
  const auto alg = AdditionAlgorithm(parsed, items);
  if (!newObjects.empty() && !alg) {
    context.err << "velmora make-list: the entries of " << list
                << " use several algorithms; give -a ALG for the files to add\n";
    return kExitUsage;
  }

  // The new text goes to the staged list as the entries come (a dry run keeps none of
  // it), so the old list and the new one are never both in memory.
  std::optional<SealedFileWriter> writer;
  if (!parsed.dryRun) {
    auto begun = SealedFileWriter::Begin(*lock, key);
    if (!begun) return fail(kExitListFailed, "match", begun.error().message);
    writer.emplace(std::move(*begun));
  }
  ObjectListText entries(
      [&](std::string_view piece) { return writer ? writer->Append(piece) : platform::Status{}; });
  EntryMaker maker(*context.platform.registry, *context.platform.privileges, parsed.workers);
  std::vector<ObjectChange> changes;
  std::vector<vtvitem> added;
  {
    Progress progress(context, items.size() + newObjects.size());
    changes = UpdateObjectList(maker, items, entries, [&](std::size_t, std::uint64_t bytes) { progress.Advance(bytes); });
    MakeEntries(context, maker, progress, newObjects, alg.value_or(0), entries, leftOut, &added);
  }

  bool unreadable = leftOut;
  for (const ObjectChange& change : changes) {
    const Verdict verdict = kChangeVerdicts[static_cast<int>(change.kind)];
    std::optional<std::string_view> actual;
    if (verdict == Verdict::Changed) actual = change.actual;
    std::optional<std::string_view> reason;
    if (verdict == Verdict::Unreadable) reason = change.reason;
    report.Change(change.object, verdict, actual, reason);
    unreadable = unreadable || verdict == Verdict::Unreadable;
  }
  for (const vtvitem& entry : added) report.Change(entry, Verdict::Added, entry.hash, std::nullopt);
  context.out.flush();

  const int exitCode = unreadable ? kExitLeftOut : 0;
  if (parsed.dryRun) {
    report.End(list, entries.EntryCount(), "match", false, exitCode, std::nullopt);
    return exitCode;
  }
  const std::size_t entryCount = entries.EntryCount();
  if (auto written = CommitObjectList(entries, *writer); !written)
    return fail(kExitListFailed, "match", written.error().message);
  report.End(list, entryCount, "match", true, exitCode, std::nullopt);
  return exitCode;
}

}  // namespace

int RunMakeList(Context& context, Args args) {
  MakeListArgs parsed;
  if (auto exit = ParseArgs(context, args, parsed)) return *exit;
  const auto key = LoadCliSealKey(context, "make-list", parsed.keyFile);
  if (!key) return kExitUsage;
  return parsed.update ? UpdateList(context, parsed, *key) : MakeList(context, parsed, *key);
}

}  // namespace velmora::cli
