// velmora make-list: builds a sealed object list from files, directories and registry
// keys, or re-baselines an existing one with --update.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checksum/hash_manager.h"
#include "checksum/slots.h"
#include "platform/platform.h"
#include "service/object_list.h"
#include "service/object_list_writer.h"
#include "shared/seal.h"
#include "tools/cli_key.h"
#include "tools/commands.h"

#ifdef _WIN32
#include <io.h>
#define VELMORA_ISATTY _isatty
#define VELMORA_FILENO _fileno
#else
#include <unistd.h>
#define VELMORA_ISATTY isatty
#define VELMORA_FILENO fileno
#endif

namespace velmora::cli {
namespace {

constexpr const char* kUsage =
    "usage: velmora make-list -a ALG [--key-file F] -o LIST [--exclude GLOB]... PATH...\n"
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
    "Paths are written absolute. Each object is listed once; LIST and LIST.hmac never.\n"
    "  -a ALG            slot number 0..14 or one of: crc16 crcccitt crc32 gost md4 md5 sha1\n"
    "                    sha256 sha384 sha512 tiger haval fcs16 fcs32 bytes\n"
    "  -o LIST           the list to write\n"
    "  --exclude GLOB    leave out what a directory holds whose name (GLOB without a path\n"
    "                    separator) or full path (GLOB with one) matches; '*' matches any\n"
    "                    characters, '?' one; an excluded directory is not entered\n"
    "  --update LIST     check LIST's seal (refused unless it matches), recompute every\n"
    "                    verified entry with its own algorithm and print 'changed OBJECT',\n"
    "                    'missing OBJECT' or 'unreadable OBJECT'; then rewrite and reseal.\n"
    "                    Missing objects are dropped from the list; unreadable ones keep\n"
    "                    their old checksum; entries the service ignores (check 0, empty\n"
    "                    hash) are not carried over.\n"
    "%s"
    "Objects that cannot be read are reported on stderr and left out; no entry is ever\n"
    "written without its real checksum. On a terminal, progress is shown on stderr.\n"
    "Exit status: 0 every object listed; 1 some object left out (--update: missing or\n"
    "unreadable); 2 --update refused: the seal of LIST is missing or does not match;\n"
    "3 LIST cannot be read, written or sealed; 64 usage error or unusable key.\n";

constexpr int kExitLeftOut = 1;
constexpr int kExitSealRefused = 2;
constexpr int kExitListFailed = 3;

void PrintUsage(std::FILE* out) { std::fprintf(out, kUsage, kKeyFileHelp); }

int UsageError(const std::string& reason) {
  std::fprintf(stderr, "velmora make-list: %s (see 'velmora make-list --help')\n", reason.c_str());
  return kExitUsage;
}

struct MakeListArgs {
  std::optional<std::int16_t> alg;
  std::optional<std::string> keyFile;
  std::optional<std::string> output;
  std::optional<std::string> update;
  std::vector<std::string> excludes;
  std::vector<std::string> paths;
};

enum class Option { KeyFile, Output, Update, Exclude, Algorithm };

constexpr std::pair<std::string_view, Option> kOptions[] = {
    {"--key-file", Option::KeyFile}, {"-o", Option::Output},        {"--output", Option::Output},
    {"--update", Option::Update},    {"--exclude", Option::Exclude}, {"-a", Option::Algorithm},
    {"--algorithm", Option::Algorithm}};

std::optional<int> Apply(Option option, std::string value, MakeListArgs& parsed) {
  switch (option) {
    case Option::KeyFile: parsed.keyFile = std::move(value); break;
    case Option::Output: parsed.output = std::move(value); break;
    case Option::Update: parsed.update = std::move(value); break;
    case Option::Exclude: parsed.excludes.push_back(std::move(value)); break;
    case Option::Algorithm: {
      const auto slot = ParseSlot(value);
      if (!slot) return UsageError("unknown algorithm '" + value + "'");
      if (!SlotGivesChecksumText(*slot))
        return UsageError("algorithm '" + value + "' gives no checksum to verify");
      parsed.alg = static_cast<std::int16_t>(*slot);
      break;
    }
  }
  return std::nullopt;
}

// One option at args[index] with its value; advances index past it.
std::optional<int> TakeOption(Args args, std::size_t& index, MakeListArgs& parsed) {
  for (const auto& [name, option] : kOptions) {
    std::optional<std::string> value;
    switch (TakeOptionValue(args, index, name, value)) {
      case OptionMatch::NotThisOption: continue;
      case OptionMatch::MissingValue: return UsageError(std::string(name) + " needs a value");
      case OptionMatch::Taken: return Apply(option, std::move(*value), parsed);
    }
  }
  return UsageError("unknown option '" + std::string(args[index]) + "'");
}

std::optional<int> ParseArgs(Args args, MakeListArgs& parsed) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size();) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      parsed.paths.emplace_back(arg);
      ++i;
    } else if (arg == "--") {
      optionsEnded = true;
      ++i;
    } else if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (auto exit = TakeOption(args, i, parsed)) {
      return exit;
    }
  }
  if (parsed.update) {
    if (parsed.alg || parsed.output || !parsed.excludes.empty() || !parsed.paths.empty())
      return UsageError("--update takes only LIST and --key-file");
    return std::nullopt;
  }
  if (!parsed.alg) return UsageError("-a ALG is required");
  if (!parsed.output) return UsageError("-o LIST is required");
  if (parsed.paths.empty()) return UsageError("no PATH given");
  return std::nullopt;
}

// "12/40 objects, 3.1 MiB, 95.2 MiB/s" rewritten in place on a terminal; silent otherwise.
class Progress {
 public:
  explicit Progress(std::size_t total)
      : enabled_(VELMORA_ISATTY(VELMORA_FILENO(stderr)) != 0), total_(total) {}
  ~Progress() {
    if (shown_) std::fputc('\n', stderr);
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
    std::fprintf(stderr, "%s%*s", line, width_ > width ? static_cast<int>(width_ - width) : 0, "");
    width_ = std::max(width, width_);
    shown_ = true;
  }

  // Clears the line so that a message printed next starts at the left margin.
  void Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t width_ = 0;
  std::uint64_t bytes_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastShown_{};
};

void Report(Progress& progress, const std::string& what, const std::string& why) {
  progress.Clear();
  std::fprintf(stderr, "velmora make-list: %s: %s\n", what.c_str(), why.c_str());
}

int WriteList(const std::string& list, const std::vector<vtvitem>& entries, const std::string& key) {
  if (auto written = WriteSealedObjectList(list, entries, key); !written) {
    std::fprintf(stderr, "velmora make-list: %s\n", written.error().message.c_str());
    return kExitListFailed;
  }
  return 0;
}

int MakeList(const MakeListArgs& parsed, const std::string& key) {
  const std::filesystem::path output = std::filesystem::absolute(*parsed.output);
  const CollectedObjects collected = CollectObjects(
      parsed.paths, parsed.excludes, {output, std::filesystem::path(SealFileName(output.string()))});
  bool leftOut = !collected.problems.empty();
  for (const std::string& problem : collected.problems)
    std::fprintf(stderr, "velmora make-list: %s (left out)\n", problem.c_str());

  auto platform = platform::CreatePlatform();
  EntryMaker maker(*platform->registry, *platform->privileges);
  std::vector<vtvitem> entries;
  {
    Progress progress(collected.objects.size());
    for (const vtvitem& object : collected.objects) {
      auto entry = maker.Make(object, *parsed.alg);
      if (entry) {
        progress.Advance(static_cast<std::uint64_t>(entry->size));
        entries.push_back(std::move(*entry));
      } else {
        Report(progress, ObjectDisplayName(object), entry.error().message + " (left out)");
        progress.Advance(0);
        leftOut = true;
      }
    }
  }
  if (const int failed = WriteList(*parsed.output, entries, key)) return failed;
  return leftOut ? kExitLeftOut : 0;
}

void PrintChange(const char* what, const vtvitem& item) {
  const std::string line = std::string(what) + " " + ObjectDisplayName(item) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

int UpdateList(const std::string& list, const std::string& key) {
  CHashManager hasher;
  const SealedFile sealed = ReadSealedFile(hasher, list, key);
  if (!sealed.fileRead) {
    std::fprintf(stderr, "velmora make-list: cannot read '%s'\n", list.c_str());
    return kExitListFailed;
  }
  if (sealed.result == SealResult::Unreadable) {
    std::fprintf(stderr,
                 "velmora make-list: the seal file '%s' is missing or not 40 characters; not "
                 "updating '%s'\n",
                 SealFileName(list).c_str(), list.c_str());
    return kExitSealRefused;
  }
  if (sealed.result == SealResult::Mismatch) {
    std::fprintf(stderr,
                 "velmora make-list: the seal of '%s' does not match (changed since it was "
                 "sealed, or sealed with another key); not updating it\n",
                 list.c_str());
    return kExitSealRefused;
  }
  std::vector<vtvitem> items;
  if (auto read = ReadObjectItems(sealed.content, items); !read) {
    std::fprintf(stderr, "velmora make-list: %s: %s\n", list.c_str(), read.error().message.c_str());
    return kExitListFailed;
  }

  auto platform = platform::CreatePlatform();
  EntryMaker maker(*platform->registry, *platform->privileges);
  std::vector<vtvitem> entries;
  bool leftOut = false;
  {
    Progress progress(items.size());
    for (const vtvitem& item : items) {
      auto entry = maker.Make(item, item.alg);
      if (entry) {
        if (entry->hash != item.hash) PrintChange("changed", item);
        progress.Advance(static_cast<std::uint64_t>(entry->size));
        entries.push_back(std::move(*entry));
        continue;
      }
      leftOut = true;
      progress.Advance(0);
      if (entry.error().code == platform::errc::kFileNotFound) {
        PrintChange("missing", item);
        continue;
      }
      PrintChange("unreadable", item);
      Report(progress, ObjectDisplayName(item), entry.error().message + " (old checksum kept)");
      entries.push_back(item);
    }
  }
  std::fflush(stdout);
  if (const int failed = WriteList(list, entries, key)) return failed;
  return leftOut ? kExitLeftOut : 0;
}

}  // namespace

int RunMakeList(Args args) {
  MakeListArgs parsed;
  if (auto exit = ParseArgs(args, parsed)) return *exit;
  const auto key = LoadCliSealKey("make-list", parsed.keyFile);
  if (!key) return kExitUsage;
  return parsed.update ? UpdateList(*parsed.update, *key) : MakeList(parsed, *key);
}

}  // namespace velmora::cli
