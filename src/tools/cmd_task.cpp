// velmora task: read and edit the task list with the reading, writing and sealing code of
// the task manager, for hosts without a desktop and for scripts.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "checksum/hash_manager.h"
#include "platform/platform.h"
#include "shared/config.h"
#include "shared/schedule.h"
#include "shared/seal.h"
#include "shared/task_list.h"
#include "tools/cli_key.h"
#include "tools/commands.h"

namespace velmora::cli {
namespace {

constexpr int kExitFailed = 1;

constexpr const char* kCommonHelp =
    "  --dir D        the task list directory; without it the registry value\n"
    "                 HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\task_manager_file_dir\n";

constexpr const char* kTaskUsage =
    "usage: velmora task list|add|remove|enable|disable|move [--dir D] [--key-file F] ...\n"
    "  list                         one line per task: index, on/off, name, freq, day, hour, path\n"
    "  add --name N --list PATH [--freq start|daily|weekly] [--day Monday..Sunday]\n"
    "      [--hour 0..23] [--inactive]   append a task (defaults: start, Monday, 0, active)\n"
    "  remove INDEX...              remove tasks (indices from 1, as list shows them)\n"
    "  enable INDEX | disable INDEX mark a task active or inactive\n"
    "  move INDEX up|down           the task manager's Up and Down\n"
    "The list is used only when its seal verifies; every change is saved and sealed.\n"
    "A missing list and seal are an empty list. 'velmora task SUBCOMMAND --help' for details.\n";

struct TaskArgs {
  std::optional<std::string> dir;
  std::optional<std::string> keyFile;
  std::optional<std::string> name;
  std::optional<std::string> list;
  std::optional<std::string> freq;
  std::optional<std::string> day;
  std::optional<std::string> hour;
  bool inactive = false;
  std::vector<std::string> positional;
};

// A subcommand: its usage, whether it takes the options of add, and what it does to the
// loaded entries (nullopt: done; otherwise the exit code after a message was printed).
struct Subcommand {
  std::string_view name;
  const char* usage;
  bool takesTaskOptions;
  bool changesList;
  std::optional<int> (*validate)(const TaskArgs&);
  std::optional<int> (*apply)(const TaskArgs&, std::vector<TaskEntry>&);
};

int UsageError(const char* usage, const std::string& reason) {
  std::fprintf(stderr, "velmora task: %s\n%s", reason.c_str(), usage);
  return kExitUsage;
}

int Failed(const std::string& reason) {
  std::fprintf(stderr, "velmora task: %s\n", reason.c_str());
  return kExitFailed;
}

// Known values print as the words the options take; anything else a file may hold prints
// as its number.
std::string FrequencyText(std::int16_t value) {
  if (IsScheduleIndex(value, kFrequencies.size())) return std::string(kFrequencies[value].cliName);
  return std::to_string(value);
}
std::string DayText(std::int16_t value) {
  if (IsScheduleIndex(value, kDayNames.size())) return std::string(kDayNames[value]);
  return std::to_string(value);
}

std::optional<long> ParseNumber(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Task numbers as list prints them, from 1.
std::optional<std::size_t> ParseIndex(std::string_view text) {
  const auto number = ParseNumber(text);
  if (!number || *number < 1) return std::nullopt;
  return static_cast<std::size_t>(*number);
}

std::optional<int> CheckIndices(const std::vector<std::string>& texts, const char* usage) {
  for (const std::string& text : texts)
    if (!ParseIndex(text)) return UsageError(usage, "'" + text + "' is not a task index (1, 2, ...)");
  return std::nullopt;
}

std::optional<int> CheckInRange(std::size_t index, const std::vector<TaskEntry>& entries) {
  if (index <= entries.size()) return std::nullopt;
  return Failed("there is no task " + std::to_string(index) + "; the list holds " +
                std::to_string(entries.size()));
}

// --- list -------------------------------------------------------------------------------

constexpr const char* kListUsage =
    "usage: velmora task list [--dir D] [--key-file F]\n"
    "One TAB-separated line per task in file order: index (from 1), on/off, name,\n"
    "freq (start/daily/weekly), day (Monday..Sunday), hour (0..23), object list path.\n";

std::optional<int> ValidateList(const TaskArgs& args) {
  if (!args.positional.empty()) return UsageError(kListUsage, "list takes no arguments");
  return std::nullopt;
}

std::optional<int> ApplyList(const TaskArgs&, std::vector<TaskEntry>& entries) {
  std::size_t index = 0;
  for (const TaskEntry& entry : entries) {
    const vtvtask& task = entry.task;
    std::printf("%zu\t%s\t%s\t%s\t%s\t%d\t%s\n", ++index, entry.checked ? "on" : "off",
                task.name.c_str(), FrequencyText(task.freq).c_str(),
                DayText(task.date).c_str(), task.time, task.path.c_str());
  }
  return std::nullopt;
}

// --- add --------------------------------------------------------------------------------

constexpr const char* kAddUsage =
    "usage: velmora task add [--dir D] [--key-file F] --name N --list PATH\n"
    "                        [--freq start|daily|weekly] [--day Monday..Sunday] [--hour 0..23]\n"
    "                        [--inactive]\n"
    "Appends a task (defaults: start, Monday, 0, active), then saves and seals the list.\n";

struct Schedule {
  std::int16_t freq = 0;
  std::int16_t date = 0;
  std::int16_t time = 0;
};

// The schedule options, or what is wrong with them.
std::expected<Schedule, std::string> ParseSchedule(const TaskArgs& args) {
  Schedule schedule;
  if (args.freq) {
    const auto freq = FrequencyFromName(*args.freq);
    if (!freq) return std::unexpected("--freq takes start, daily or weekly");
    schedule.freq = *freq;
  }
  if (args.day) {
    const auto day = DayFromName(*args.day);
    if (!day) return std::unexpected("--day takes Monday .. Sunday");
    schedule.date = *day;
  }
  if (args.hour) {
    const auto hour = ParseNumber(*args.hour);
    if (!hour || *hour < 0 || *hour > 23) return std::unexpected("--hour takes 0 .. 23");
    schedule.time = static_cast<std::int16_t>(*hour);
  }
  return schedule;
}

std::optional<int> ValidateAdd(const TaskArgs& args) {
  if (!args.positional.empty()) return UsageError(kAddUsage, "add takes no arguments besides its options");
  if (!args.name || !args.list) return UsageError(kAddUsage, "add needs --name and --list");
  if (auto schedule = ParseSchedule(args); !schedule) return UsageError(kAddUsage, schedule.error());
  return std::nullopt;
}

std::optional<int> ApplyAdd(const TaskArgs& args, std::vector<TaskEntry>& entries) {
  const Schedule schedule = ParseSchedule(args).value();
  entries.push_back({!args.inactive, {*args.name, *args.list, schedule.freq, schedule.date, schedule.time}});
  return std::nullopt;
}

// --- remove -----------------------------------------------------------------------------

constexpr const char* kRemoveUsage =
    "usage: velmora task remove [--dir D] [--key-file F] INDEX...\n"
    "Removes the tasks with these indices (as list numbers them before the removal),\n"
    "then saves and seals the list.\n";

std::optional<int> ValidateRemove(const TaskArgs& args) {
  if (args.positional.empty()) return UsageError(kRemoveUsage, "remove needs at least one INDEX");
  return CheckIndices(args.positional, kRemoveUsage);
}

std::optional<int> ApplyRemove(const TaskArgs& args, std::vector<TaskEntry>& entries) {
  std::set<std::size_t> indices;
  for (const std::string& text : args.positional) indices.insert(*ParseIndex(text));
  if (auto error = CheckInRange(*indices.rbegin(), entries)) return error;
  for (auto index = indices.rbegin(); index != indices.rend(); ++index)
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*index - 1));
  return std::nullopt;
}

// --- enable / disable -------------------------------------------------------------------

constexpr const char* kEnableUsage =
    "usage: velmora task enable|disable [--dir D] [--key-file F] INDEX\n"
    "Marks the task active (enable) or inactive (disable), then saves and seals the list.\n";

std::optional<int> ValidateOneIndex(const TaskArgs& args) {
  if (args.positional.size() != 1) return UsageError(kEnableUsage, "give exactly one INDEX");
  return CheckIndices(args.positional, kEnableUsage);
}

std::optional<int> SetChecked(const TaskArgs& args, std::vector<TaskEntry>& entries, bool checked) {
  const std::size_t index = *ParseIndex(args.positional[0]);
  if (auto error = CheckInRange(index, entries)) return error;
  entries[index - 1].checked = checked;
  return std::nullopt;
}

std::optional<int> ApplyEnable(const TaskArgs& args, std::vector<TaskEntry>& entries) {
  return SetChecked(args, entries, true);
}

std::optional<int> ApplyDisable(const TaskArgs& args, std::vector<TaskEntry>& entries) {
  return SetChecked(args, entries, false);
}

// --- move -------------------------------------------------------------------------------

constexpr const char* kMoveUsage =
    "usage: velmora task move [--dir D] [--key-file F] INDEX up|down\n"
    "As the task manager's Up and Down: up on the first task changes nothing, down on the\n"
    "last task moves it to the top. Then saves and seals the list.\n";

std::optional<int> ValidateMove(const TaskArgs& args) {
  if (args.positional.size() != 2 || (args.positional[1] != "up" && args.positional[1] != "down"))
    return UsageError(kMoveUsage, "move needs INDEX and up or down");
  return CheckIndices({args.positional[0]}, kMoveUsage);
}

std::optional<int> ApplyMove(const TaskArgs& args, std::vector<TaskEntry>& entries) {
  const std::size_t index = *ParseIndex(args.positional[0]);
  if (auto error = CheckInRange(index, entries)) return error;
  if (args.positional[1] == "up") MoveTaskUp(entries, index - 1);
  else MoveTaskDown(entries, index - 1);
  return std::nullopt;
}

constexpr Subcommand kSubcommands[] = {
    {"list", kListUsage, false, false, &ValidateList, &ApplyList},
    {"add", kAddUsage, true, true, &ValidateAdd, &ApplyAdd},
    {"remove", kRemoveUsage, false, true, &ValidateRemove, &ApplyRemove},
    {"enable", kEnableUsage, false, true, &ValidateOneIndex, &ApplyEnable},
    {"disable", kEnableUsage, false, true, &ValidateOneIndex, &ApplyDisable},
    {"move", kMoveUsage, false, true, &ValidateMove, &ApplyMove},
};

// --- the common steps -------------------------------------------------------------------

std::optional<int> ParseTaskArgs(const Subcommand& sub, Args args, TaskArgs& parsed) {
  for (std::size_t i = 0; i < args.size();) {
    const std::string_view arg = args[i];
    if (arg == "--help") {
      std::fputs(sub.usage, stdout);
      std::fputs(kCommonHelp, stdout);
      std::fputs(kKeyFileHelp, stdout);
      return 0;
    }
    if (sub.takesTaskOptions && arg == "--inactive") {
      parsed.inactive = true;
      ++i;
      continue;
    }
    struct ValueOption {
      std::string_view name;
      std::optional<std::string>* value;
      bool taskOption;
    };
    const ValueOption options[] = {
        {"--dir", &parsed.dir, false},    {kKeyFileOption, &parsed.keyFile, false},
        {"--name", &parsed.name, true},   {"--list", &parsed.list, true},
        {"--freq", &parsed.freq, true},   {"--day", &parsed.day, true},
        {"--hour", &parsed.hour, true},
    };
    OptionMatch match = OptionMatch::NotThisOption;
    for (const ValueOption& option : options) {
      if (option.taskOption && !sub.takesTaskOptions) continue;
      match = TakeOptionValue(args, i, option.name, *option.value);
      if (match == OptionMatch::MissingValue)
        return UsageError(sub.usage, std::string(option.name) + " needs a value");
      if (match == OptionMatch::Taken) break;
    }
    if (match == OptionMatch::Taken) continue;
    if (arg.starts_with("--")) return UsageError(sub.usage, "unknown option '" + std::string(arg) + "'");
    parsed.positional.emplace_back(arg);
    ++i;
  }
  return sub.validate(parsed);
}

// --dir is what a person types, so a missing final separator is supplied; the registry
// value is used verbatim, exactly as the service joins it.
std::optional<std::string> TaskListDirectory(const TaskArgs& args, int& exitCode) {
  const std::string_view separators = platform::PathSeparators();
  if (args.dir) {
    // An empty value must not become the root directory.
    if (args.dir->empty()) {
      exitCode = UsageError(kTaskUsage, "--dir needs a directory");
      return std::nullopt;
    }
    std::string dir = *args.dir;
    if (separators.find(dir.back()) == std::string_view::npos) dir += separators.front();
    return dir;
  }
  auto platform = platform::CreatePlatform();
  auto value = ReadConfigValue(*platform->registry, kTaskListDirValue);
  if (!value) {
    exitCode = Failed(value.error().message);
    return std::nullopt;
  }
  if (!*value) {
    std::fprintf(stderr,
                 "velmora task: no task list directory: give --dir D or set "
                 "HKEY_LOCAL_MACHINE\\%s\\%s\n",
                 std::string(kConfigKey).c_str(), std::string(kTaskListDirValue).c_str());
    exitCode = kExitUsage;
    return std::nullopt;
  }
  return **value;
}

// The entries of a list whose seal verifies; a list and seal that are both absent are an
// empty list. The parsed bytes are those whose seal was checked.
std::optional<std::vector<TaskEntry>> LoadVerifiedList(CHashManager& hasher, const std::string& path,
                                                       const std::string& key, int& exitCode) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored) && !std::filesystem::exists(SealFileName(path), ignored))
    return std::vector<TaskEntry>{};
  const SealedFile sealed = ReadSealedFile(hasher, path, key);
  if (!sealed.Matches()) {
    exitCode = Failed("the seal of " + path + " does not verify (" +
                      (sealed.result == SealResult::Unreadable ? "seal file " + SealFileName(path) + " unreadable"
                                                              : std::string("mismatch")) +
                      "); the list is left untouched");
    return std::nullopt;
  }
  auto entries = ParseTaskListForDesktop(sealed.content);
  if (!entries) {
    exitCode = Failed(path + ": " + entries.error().message);
    return std::nullopt;
  }
  return std::move(*entries);
}

}  // namespace

int RunTask(Args args) {
  if (args.empty()) {
    std::fputs(kTaskUsage, stderr);
    return kExitUsage;
  }
  if (args[0] == "--help") {
    std::fputs(kTaskUsage, stdout);
    return 0;
  }
  const auto sub = std::ranges::find(kSubcommands, args[0], &Subcommand::name);
  if (sub == std::end(kSubcommands))
    return UsageError(kTaskUsage, "unknown subcommand '" + std::string(args[0]) + "'");

  TaskArgs parsed;
  if (auto exit = ParseTaskArgs(*sub, args.subspan(1), parsed)) return *exit;
  int exitCode = 0;
  const auto dir = TaskListDirectory(parsed, exitCode);
  if (!dir) return exitCode;
  const auto key = LoadCliSealKey("task", parsed.keyFile);
  if (!key) return kExitUsage;

  CHashManager hasher;
  auto entries = LoadVerifiedList(hasher, JoinPath(*dir, kTaskListFileName), *key, exitCode);
  if (!entries) return exitCode;
  if (auto exit = sub->apply(parsed, *entries)) return *exit;
  if (!sub->changesList) return 0;
  const SaveTaskListResult saved = SaveTaskList(hasher, *dir, *entries, *key);
  if (saved.outcome != SaveTaskListOutcome::Saved) return Failed(saved.message);
  return 0;
}

}  // namespace velmora::cli
