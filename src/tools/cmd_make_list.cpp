// velmora make-list: builds a sealed object list from files, directories and registry
// keys, or re-baselines an existing one with --update.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "checksum/hash_manager.h"
#include "checksum/slots.h"
#include "service/object_list.h"
#include "service/object_list_writer.h"
#include "shared/seal.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace velmora::cli {
namespace {

std::string Usage() {
  return "usage: velmora make-list -a ALG [--key-file F] -o LIST [--exclude GLOB]... PATH...\n"
         "       velmora make-list --update LIST [--key-file F]\n"
         "Writes the object list LIST (UTF-8 XML, replaced in one step) with one entry per\n"
         "object and seals it into LIST.hmac, for the service VLService to verify.\n"
         "PATH is\n"
         "  a file            one entry (a symbolic link named here is followed);\n"
         "  a directory       every regular file below it, recursively, sorted by full path;\n"
         "                    links to files are listed, links to directories are not followed,\n"
         "                    pipes, devices and sockets are skipped;\n"
         "  a registry key    ROOT\\SUB\\KEY with ROOT a hive name or HKLM, HKCU, HKCR, HKU,\n"
         "                    HKCC; the key with its values and sub-keys is one entry.\n"
         "Paths are written absolute. Each object is listed once; LIST and LIST.hmac never.\n" +
         AlgorithmHelp(SlotChoice::Checksums, "  -a ALG            ", "                    ") +
         "  -o LIST           the list to write\n"
         "  --exclude GLOB    leave out what a directory holds whose name (GLOB without a path\n"
         "                    separator) or full path (GLOB with one) matches; '*' matches any\n"
         "                    characters, '?' one; an excluded directory is not entered\n"
         "  --update LIST     check LIST's seal (refused unless it matches), recompute every\n"
         "                    verified entry with its own algorithm and print 'changed OBJECT',\n"
         "                    'missing OBJECT' or 'unreadable OBJECT'; then rewrite and reseal.\n"
         "                    Missing objects are dropped from the list; unreadable ones keep\n"
         "                    their old checksum; entries the service ignores (check 0, empty\n"
         "                    hash) are not carried over.\n" +
         std::string(kKeyFileHelp) +
         "Objects that cannot be read are reported on stderr and left out; no entry is ever\n"
         "written without its real checksum. On a terminal, progress is shown on stderr.\n"
         "Exit status: 0 every object listed; 1 some object left out (--update: missing or\n"
         "unreadable); 2 --update refused: the seal of LIST is missing or does not match;\n"
         "3 LIST cannot be read, written or sealed; 64 usage error or unusable key.\n";
}

constexpr int kExitLeftOut = 1;
constexpr int kExitSealRefused = 2;
constexpr int kExitListFailed = 3;

struct MakeListArgs {
  std::optional<std::string> algorithm;
  std::int16_t alg = 0;
  std::optional<std::string> keyFile;
  std::optional<std::string> output;
  std::optional<std::string> update;
  std::vector<std::string> excludes;
  std::vector<std::string> paths;
};

std::optional<int> ParseArgs(Context& context, Args args, MakeListArgs& parsed) {
  CommandLine line("make-list", Usage());
  line.AddValue("-a,--algorithm", parsed.algorithm, "an algorithm");
  line.AddKeyFile(parsed.keyFile);
  line.AddValue("-o,--output", parsed.output, "a list");
  line.AddValue("--update", parsed.update, "a list");
  line.AddRepeated("--exclude", parsed.excludes, "a pattern");
  line.AddOperands(parsed.paths);
  if (auto exit = line.Parse(context, args)) return exit;
  if (parsed.update) {
    if (parsed.algorithm || parsed.output || !parsed.excludes.empty() || !parsed.paths.empty())
      return line.UsageError(context, "--update takes only LIST and --key-file");
    return std::nullopt;
  }
  if (!parsed.algorithm) return line.UsageError(context, "-a ALG is required");
  const auto slot = ParseSlot(*parsed.algorithm);
  if (!slot) return line.UsageError(context, "unknown algorithm '" + *parsed.algorithm + "'");
  if (!SlotGivesChecksumText(*slot))
    return line.UsageError(context, "algorithm '" + *parsed.algorithm + "' gives no checksum to verify");
  parsed.alg = static_cast<std::int16_t>(*slot);
  if (!parsed.output) return line.UsageError(context, "-o LIST is required");
  if (parsed.paths.empty()) return line.UsageError(context, "no PATH given");
  return std::nullopt;
}

// "12/40 objects, 3.1 MiB, 95.2 MiB/s" rewritten in place on a terminal; silent otherwise.
class Progress {
 public:
  Progress(Context& context, std::size_t total)
      : err_(context.err), enabled_(context.errIsTerminal), total_(total) {}
  ~Progress() {
    if (shown_) err_ << '\n';
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Advance(std::uint64_t bytes) {
    ++done_;
    bytes_ += bytes;
    if (!enabled_) return;
    const auto now = Clock::now();
    if (done_ != total_ && now - lastShown_ < std::chrono::milliseconds(200)) return;
    lastShown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double mib = static_cast<double>(bytes_) / (1024.0 * 1024.0);
    char line[128];
    const int length = std::snprintf(line, sizeof line, "\r%zu/%zu objects, %.1f MiB, %.1f MiB/s",
                                     done_, total_, mib, seconds > 0 ? mib / seconds : 0.0);
    const std::size_t width = length > 0 ? static_cast<std::size_t>(length) : 0;
    // Blanks over the rest of a longer previous line.
    err_ << line << std::string(width_ > width ? width_ - width : 0, ' ') << std::flush;
    width_ = std::max(width, width_);
    shown_ = true;
  }

  // Clears the line so that a message printed next starts at the left margin.
  void Clear() {
    if (!shown_) return;
    err_ << '\r' << std::string(width_, ' ') << '\r';
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t width_ = 0;
  std::uint64_t bytes_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastShown_{};
};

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

int MakeList(Context& context, const MakeListArgs& parsed, const std::string& key) {
  const std::filesystem::path output = std::filesystem::absolute(*parsed.output);
  const CollectedObjects collected = CollectObjects(
      parsed.paths, parsed.excludes, {output, std::filesystem::path(SealFileName(output.string()))});
  bool leftOut = !collected.problems.empty();
  for (const std::string& problem : collected.problems)
    context.err << "velmora make-list: " << problem << " (left out)\n";

  EntryMaker maker(*context.platform.registry, *context.platform.privileges);
  std::vector<vtvitem> entries;
  {
    Progress progress(context, collected.objects.size());
    for (const vtvitem& object : collected.objects) {
      auto entry = maker.Make(object, parsed.alg);
      if (entry) {
        progress.Advance(static_cast<std::uint64_t>(entry->size));
        entries.push_back(std::move(*entry));
      } else {
        Report(context, progress, ObjectDisplayName(object), entry.error().message + " (left out)");
        progress.Advance(0);
        leftOut = true;
      }
    }
  }
  if (const int failed = ListWriteExit(context, WriteSealedObjectList(*parsed.output, entries, key))) return failed;
  return leftOut ? kExitLeftOut : 0;
}

// In the order of ObjectChangeKind.
constexpr const char* kChangeWords[] = {"changed", "missing", "unreadable"};

int UpdateList(Context& context, const std::string& list, const std::string& key) {
  // Held from reading the list to writing it, so no concurrent change is lost.
  const auto lock = LockSealedFile(list, key);
  if (!lock) return ListWriteExit(context, std::unexpected(lock.error()));
  CHashManager hasher;
  const SealedFile sealed = ReadSealedFile(hasher, list, key);
  if (!sealed.fileRead) {
    context.err << "velmora make-list: cannot read '" << list << "'\n";
    return kExitListFailed;
  }
  if (sealed.result == SealResult::Unreadable) {
    context.err << "velmora make-list: the seal file '" << SealFileName(list)
                << "' is missing or not 40 characters; not updating '" << list << "'\n";
    return kExitSealRefused;
  }
  if (sealed.result == SealResult::Mismatch) {
    context.err << "velmora make-list: the seal of '" << list
                << "' does not match (changed since it was sealed, or sealed with another key); not "
                   "updating it\n";
    return kExitSealRefused;
  }

  EntryMaker maker(*context.platform.registry, *context.platform.privileges);
  platform::Result<ObjectListUpdate> update;
  {
    std::optional<Progress> progress;
    update = UpdateObjectList(maker, sealed.content, [&](std::size_t entryCount, std::uint64_t bytes) {
      if (!progress) progress.emplace(context, entryCount);
      progress->Advance(bytes);
    });
  }
  if (!update) {
    context.err << "velmora make-list: " << list << ": " << update.error().message << '\n';
    return kExitListFailed;
  }
  for (const ObjectChange& change : update->changes) {
    context.out << kChangeWords[static_cast<int>(change.kind)] << ' ' << ObjectDisplayName(change.object) << '\n';
    if (change.kind == ObjectChangeKind::Unreadable)
      context.err << "velmora make-list: " << ObjectDisplayName(change.object) << ": " << change.reason
                  << " (old checksum kept)\n";
  }
  context.out.flush();
  if (const int failed = ListWriteExit(context, WriteSealedObjectList(*lock, update->entries, key))) return failed;
  const bool leftOut = std::ranges::any_of(
      update->changes, [](const ObjectChange& change) { return change.kind != ObjectChangeKind::Changed; });
  return leftOut ? kExitLeftOut : 0;
}

}  // namespace

int RunMakeList(Context& context, Args args) {
  MakeListArgs parsed;
  if (auto exit = ParseArgs(context, args, parsed)) return *exit;
  const auto key = LoadCliSealKey(context, "make-list", parsed.keyFile);
  if (!key) return kExitUsage;
  return parsed.update ? UpdateList(context, *parsed.update, *key) : MakeList(context, parsed, *key);
}

}  // namespace velmora::cli
