// SPDX-License-Identifier: Apache-2.0
// velmora task: read and edit the task list with the reading, writing and sealing code of
// the task manager, for hosts without a desktop and for scripts.
#include <algorithm>
#include <charconv>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "checksum/hash_manager.h"
#include "platform/paths.h"
#include "shared/config.h"
#include "shared/schedule.h"
#include "shared/stored_text.h"
#include "shared/task_list.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/report.h"

namespace velmora::cli {
namespace {

// Reads or edits the sealed task list through one shared sequence. RunTask finds the subcommand in
// kSubcommands, and RunSubcommand parses and validates its arguments, settles the directory and
// key, loads the list, calls apply and, for a change, saves. The apply functions alter only the
// entries in memory, so any failure before the save leaves the stored list as it was. They also
// rely on validate having run, since they dereference options and parsed numbers without testing
// them again.
constexpr int kExitFailed = 1;

constexpr const char* kCommonHelp =
    "  --dir D        the task list directory; without it the registry value\n"
    "                 HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\task_manager_file_dir, else the\n"
    "                 directory of this program, as the service and the task manager do\n";

constexpr const char* kTaskUsage =
    "usage: velmora task list|add|remove|enable|disable|move [--dir D] [--key-file F] ...\n"
    "  list [--no-header] [--format text|json]\n"
    "                               one line per task: index, on/off, name, freq, day, hour, path\n"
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
  bool noHeader = false;
  std::optional<std::string> format;
  std::vector<std::string> positional;
};

// What is wrong with a command line that parsed; nullopt when nothing is.
using Problem = std::optional<std::string>;

// A subcommand: its usage, whether it takes the options of add, what it requires of the
// arguments, and what it does to the loaded entries (nullopt: done; otherwise the exit
// code after a message was printed).
struct Subcommand {
  std::string_view name;
  const char* usage;
  // Set for add alone, and RunSubcommand also takes it as the sign that the last entry is a new
  // task whose list deserves a check.
  bool takesTaskOptions;
  bool takesListOptions;
  // Decides both whether the lock is taken before loading and whether the list is saved after
  // apply; the two must stay together, because saving needs the lock.
  bool changesList;
  // Sees only the arguments, never the list, so a check against the number of tasks belongs in
  // apply.
  Problem (*validate)(const TaskArgs&);
  std::optional<int> (*apply)(Context&, const TaskArgs&, std::vector<TaskEntry>&);
};

// Returns the exit code so that a caller can print and leave in one statement; where the caller
// returns an optional, the code becomes its engaged value.
int Failed(Context& context, const std::string& reason) {
  context.err << "velmora task: " << reason << '\n';
  return kExitFailed;
}

// Known values print as the words the options take; anything else a file may hold prints
// as its number.
std::string FrequencyText(std::int16_t value) {
  // The range check must come before the table access, because the number comes from a file and
  // may be negative or too large. A stored -1 prints as "-1".
  if (IsScheduleIndex(value, kFrequencies.size())) return std::string(kFrequencies[value].cliName);
  return std::to_string(value);
}
std::string DayText(std::int16_t value) {
  if (IsScheduleIndex(value, kDayNames.size())) return std::string(kDayNames[value]);
  return std::to_string(value);
}

// A task's day and hour, or nullopt for a field its frequency does not use.
std::optional<std::string> UsedDay(const vtvtask& task) {
  // Leaves the notation for an unused field to the caller: the text line prints "-" and the JSON
  // record keeps null.
  if (!FrequencyUsesDay(task.freq)) return std::nullopt;
  return DayText(task.date);
}
std::optional<std::int16_t> UsedHour(const vtvtask& task) {
  if (!FrequencyUsesHour(task.freq)) return std::nullopt;
  return task.time;
}

// The whole text has to be a number: "12x" fails because parsing stops at the x, and "+5" fails
// because from_chars takes no plus sign. "-5" does parse, so callers check the range themselves.
std::optional<long> ParseNumber(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Task numbers as list prints them, from 1.
std::optional<std::size_t> ParseIndex(std::string_view text) {
  const auto number = ParseNumber(text);
  // Refusing 0 and negative numbers here is what lets the apply functions subtract 1 for the
  // vector position without wrapping around.
  if (!number || *number < 1) return std::nullopt;
  return static_cast<std::size_t>(*number);
}

Problem CheckIndices(const std::vector<std::string>& texts) {
  for (const std::string& text : texts)
    if (!ParseIndex(text)) return "'" + text + "' is not a task index (1, 2, ...)";
  return std::nullopt;
}

// Tests only the upper bound, as ParseIndex has ruled out anything below 1. With three tasks, 3
// passes and 4 prints a message and yields exit code 1.
std::optional<int> CheckInRange(Context& context, std::size_t index, const std::vector<TaskEntry>& entries) {
  if (index <= entries.size()) return std::nullopt;
  return Failed(context, "there is no task " + std::to_string(index) + "; the list holds " +
                             std::to_string(entries.size()));
}

// --- list -------------------------------------------------------------------------------

constexpr const char* kListUsage =
    "usage: velmora task list [--dir D] [--key-file F] [--no-header] [--format text|json]\n"
    "A header line, then one TAB-separated line per task in file order: index (from 1),\n"
    "on/off, name, freq (start/daily/weekly), day (Monday..Sunday), hour (0..23), object\n"
    "list path; '-' for a day or hour the task's freq does not use (start: neither;\n"
    "daily: no day).\n"
    "  --no-header    leave the header line out\n"
    "  --format json  JSON Lines: one record per task (index, active, name, freq, day,\n"
    "                 hour, list; day and hour null when unused)\n";

constexpr const char* kListHeader = "index\tstate\tname\tfreq\tday\thour\tlist\n";

Problem ValidateList(const TaskArgs& args) {
  if (!args.positional.empty()) return "list takes no arguments";
  if (args.format && !ParseOutputFormat(*args.format)) return "--format takes text or json";
  if (args.format && *args.format == "json" && args.noHeader) return "--no-header goes with text output only";
  return std::nullopt;
}

void PrintTaskJson(Context& context, std::size_t index, const TaskEntry& entry) {
  const vtvtask& task = entry.task;
  // Day and hour start as null and are replaced only when used, so each record has the same keys.
  nlohmann::json record{{"index", index},
                        {"active", entry.checked},
                        {"name", JsonText(task.name)},
                        {"freq", FrequencyText(task.freq)},
                        {"day", nullptr},
                        {"hour", nullptr},
                        {"list", JsonText(task.path)}};
  if (const auto day = UsedDay(task)) record["day"] = *day;
  if (const auto hour = UsedHour(task)) record["hour"] = *hour;
  WriteJsonLine(context.out, record);
}

void PrintTaskLine(Context& context, std::size_t index, const TaskEntry& entry) {
  const vtvtask& task = entry.task;
  const auto hour = UsedHour(task);
  // The hour is turned into text first because both branches of the conditional must give one
  // type.
  context.out << index << '\t' << (entry.checked ? "on" : "off") << '\t' << task.name << '\t'
              << FrequencyText(task.freq) << '\t' << UsedDay(task).value_or("-") << '\t'
              << (hour ? std::to_string(*hour) : "-") << '\t' << task.path << '\n';
}

std::optional<int> ApplyList(Context& context, const TaskArgs& args, std::vector<TaskEntry>& entries) {
  const bool json = args.format && ParseOutputFormat(*args.format) == OutputFormat::Json;
  if (!json && !args.noHeader) context.out << kListHeader;
  // Incremented before each use, so the first task is number 1, the same number that remove,
  // enable, disable and move expect.
  std::size_t index = 0;
  for (const TaskEntry& entry : entries) {
    if (json) PrintTaskJson(context, ++index, entry);
    else PrintTaskLine(context, ++index, entry);
  }
  return std::nullopt;
}

// --- add --------------------------------------------------------------------------------

constexpr const char* kAddUsage =
    "usage: velmora task add [--dir D] [--key-file F] --name N --list PATH\n"
    "                        [--freq start|daily|weekly] [--day Monday..Sunday] [--hour 0..23]\n"
    "                        [--inactive]\n"
    "Appends a task (defaults: start, Monday, 0, active), then saves and seals the list.\n"
    "PATH is stored absolute. A warning names a list that is missing, has no seal, or whose\n"
    "seal does not verify with the key in use; the task is added all the same. A name\n"
    "holding control characters is refused.\n";

// The zeros are the documented defaults of add: start, Monday and hour 0. An option that is not
// given leaves its zero in place.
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
    // The range is tested on the long, before the narrowing below; 65536 would otherwise turn into
    // hour 0.
    if (!hour || *hour < 0 || *hour > 23) return std::unexpected("--hour takes 0 .. 23");
    schedule.time = static_cast<std::int16_t>(*hour);
  }
  return schedule;
}

bool HoldsControlCharacter(std::string_view text) {
  // A tab or line break in a name would split the line that list prints for the task. The cast
  // matters where char is signed: the byte 0xE9 would be -23 there, count as below 0x20 and make
  // an accented name fail.
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

Problem ValidateAdd(const TaskArgs& args) {
  if (!args.positional.empty()) return "add takes no arguments besides its options";
  // Has to precede the checks below, which dereference both options.
  if (!args.name || !args.list) return "add needs --name and --list";
  if (HoldsControlCharacter(*args.name)) return "--name holds a control character";
  if (!SurvivesStoredForm(*args.name)) return "--name is not valid text in this system's code page";
  if (args.list->empty()) return "--list needs a path";
  if (!SurvivesStoredForm(*args.list)) return "--list is not valid text in this system's code page";
  if (auto schedule = ParseSchedule(args); !schedule) return schedule.error();
  return std::nullopt;
}

std::optional<int> ApplyAdd(Context&, const TaskArgs& args, std::vector<TaskEntry>& entries) {
  // The value is present because ValidateAdd has parsed the same options and reported any error.
  const Schedule schedule = ParseSchedule(args).value();
  // The service resolves a relative path against its own working directory, not the caller's.
  const std::string list = std::filesystem::absolute(*args.list).string();
  // The new task must go last, since RunSubcommand reads it back from the end of the list for its
  // warning.
  entries.push_back({!args.inactive, {*args.name, list, schedule.freq, schedule.date, schedule.time}});
  return std::nullopt;
}

// The service would refuse the new task's list as it stands; the list may be made later.
void WarnOfUnusableList(Context& context, CHashManager& hasher, const std::string& list, const std::string& key) {
  // Uses the key that sealed the task list. The verdict leads only to a warning and does not
  // change the exit code, as the task is already saved when this runs.
  const SealVerdict verdict = CheckSealedFile(hasher, list, key);
  if (verdict.message)
    context.err << "velmora task add: warning: " << *verdict.message << "; the task is added, but the service "
                << "cannot check its list until that is mended\n";
}

// --- remove -----------------------------------------------------------------------------

constexpr const char* kRemoveUsage =
    "usage: velmora task remove [--dir D] [--key-file F] INDEX...\n"
    "Removes the tasks with these indices (as list numbers them before the removal),\n"
    "then saves and seals the list.\n";

Problem ValidateRemove(const TaskArgs& args) {
  if (args.positional.empty()) return "remove needs at least one INDEX";
  return CheckIndices(args.positional);
}

std::optional<int> ApplyRemove(Context& context, const TaskArgs& args, std::vector<TaskEntry>& entries) {
  // The set drops duplicates and sorts, so "4 2 2" becomes 2 and 4, and a task named twice is
  // removed once.
  std::set<std::size_t> indices;
  for (const std::string& text : args.positional) indices.insert(*ParseIndex(text));
  // The highest index stands for all of them: if it is in range, so are the rest. ValidateRemove
  // guarantees at least one index, without which rbegin could not be dereferenced.
  if (auto error = CheckInRange(context, *indices.rbegin(), entries)) return error;
  // Runs from the highest index down so that the remaining numbers stay valid. For 2 and 4,
  // position 3 is erased and then position 1; the other way round, the old task 4 would have moved
  // to position 2 before its turn.
  for (auto index = indices.rbegin(); index != indices.rend(); ++index)
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*index - 1));
  return std::nullopt;
}

// --- enable / disable -------------------------------------------------------------------

constexpr const char* kEnableUsage =
    "usage: velmora task enable|disable [--dir D] [--key-file F] INDEX\n"
    "Marks the task active (enable) or inactive (disable), then saves and seals the list.\n";

Problem ValidateOneIndex(const TaskArgs& args) {
  if (args.positional.size() != 1) return "give exactly one INDEX";
  return CheckIndices(args.positional);
}

std::optional<int> SetChecked(Context& context, const TaskArgs& args, std::vector<TaskEntry>& entries,
                              bool checked) {
  const std::size_t index = *ParseIndex(args.positional[0]);
  if (auto error = CheckInRange(context, index, entries)) return error;
  // Setting the state a task already has is no error; the list is saved and sealed all the same.
  entries[index - 1].checked = checked;
  return std::nullopt;
}

std::optional<int> ApplyEnable(Context& context, const TaskArgs& args, std::vector<TaskEntry>& entries) {
  return SetChecked(context, args, entries, true);
}

std::optional<int> ApplyDisable(Context& context, const TaskArgs& args, std::vector<TaskEntry>& entries) {
  return SetChecked(context, args, entries, false);
}

// --- move -------------------------------------------------------------------------------

constexpr const char* kMoveUsage =
    "usage: velmora task move [--dir D] [--key-file F] INDEX up|down\n"
    "As the task manager's Up and Down: up on the first task changes nothing, down on the\n"
    "last task moves it to the top. Then saves and seals the list.\n";

Problem ValidateMove(const TaskArgs& args) {
  // The size test comes first because the other two read the second argument. The direction must
  // be in lower case.
  if (args.positional.size() != 2 || (args.positional[1] != "up" && args.positional[1] != "down"))
    return "move needs INDEX and up or down";
  return CheckIndices({args.positional[0]});
}

std::optional<int> ApplyMove(Context& context, const TaskArgs& args, std::vector<TaskEntry>& entries) {
  const std::size_t index = *ParseIndex(args.positional[0]);
  if (auto error = CheckInRange(context, index, entries)) return error;
  // ValidateMove lets only "up" and "down" through, so the else branch means down. Both helpers
  // take the position from 0, hence the subtraction.
  if (args.positional[1] == "up") MoveTaskUp(entries, index - 1);
  else MoveTaskDown(entries, index - 1);
  return std::nullopt;
}

// The three flags stand in the order of the struct: options of add, options of list, changes the
// list. Enable and disable share usage text and validation and differ only in the function
// applied.
constexpr Subcommand kSubcommands[] = {
    {"list", kListUsage, false, true, false, &ValidateList, &ApplyList},
    {"add", kAddUsage, true, false, true, &ValidateAdd, &ApplyAdd},
    {"remove", kRemoveUsage, false, false, true, &ValidateRemove, &ApplyRemove},
    {"enable", kEnableUsage, false, false, true, &ValidateOneIndex, &ApplyEnable},
    {"disable", kEnableUsage, false, false, true, &ValidateOneIndex, &ApplyDisable},
    {"move", kMoveUsage, false, false, true, &ValidateMove, &ApplyMove},
};

// --- the common steps -------------------------------------------------------------------

// --dir is what a person types, so a missing final separator is supplied; the registry
// value, or the program's directory without one, is used verbatim, exactly as the service
// joins it.
std::expected<std::string, int> TaskListDirectory(Context& context, const CommandLine& line,
                                                  const TaskArgs& args) {
  const std::string_view separators = platform::PathSeparators();
  if (args.dir) {
    // An empty value must not become the root directory.
    if (args.dir->empty()) return std::unexpected(line.UsageError(context, "--dir needs a directory"));
    std::string dir = *args.dir;
    // The last character is compared with every separator of the platform, so a directory that
    // already ends in one is kept as typed. Otherwise the first separator is appended, as "tasks"
    // needs one before a file name can follow.
    if (separators.find(dir.back()) == std::string_view::npos) dir += separators.front();
    return dir;
  }
  auto value = ReadServiceDirectory(*context.platform.registry, kTaskListDirValue,
                                    ProgramDirectory(platform::ModuleFileName()));
  // The error side of the result is an exit code whose message has been printed: a usage error for
  // an empty --dir, 1 for a failed registry read.
  if (!value) return std::unexpected(Failed(context, value.error().message));
  return *value;
}

int RunSubcommand(Context& context, const Subcommand& sub, Args args) {
  CommandLine line("task " + std::string(sub.name), std::string(sub.usage) + kCommonHelp + kKeyFileHelp);
  TaskArgs parsed;
  line.AddValue("--dir", parsed.dir, "a directory");
  line.AddKeyFile(parsed.keyFile);
  // Options are registered only for the subcommand that takes them, so the fields of the others
  // keep their defaults in TaskArgs.
  if (sub.takesTaskOptions) {
    line.AddValue("--name", parsed.name);
    line.AddValue("--list", parsed.list);
    line.AddValue("--freq", parsed.freq);
    line.AddValue("--day", parsed.day);
    line.AddValue("--hour", parsed.hour);
    line.AddFlag("--inactive", parsed.inactive);
  }
  if (sub.takesListOptions) {
    line.AddFlag("--no-header", parsed.noHeader);
    line.AddValue("--format", parsed.format, "text or json");
  }
  line.AddOperands(parsed.positional);
  if (auto exit = line.Parse(context, args)) return *exit;
  // Validation comes before the directory, key and lock are touched, so a wrong argument is
  // reported without waiting for or reading anything.
  if (auto problem = sub.validate(parsed)) return line.UsageError(context, *problem);

  const auto dir = TaskListDirectory(context, line, parsed);
  if (!dir) return dir.error();
  // The key is needed from here on: locking, loading, saving and the warning of add all take it.
  const auto key = LoadCliSealKey(context, "task", parsed.keyFile);
  if (!key) return kExitUsage;

  CHashManager hasher;
  // A change holds the list's lock from the load to the save, so no concurrent change is lost.
  std::optional<SealedFileLock> lock;
  if (sub.changesList) {
    auto locked = LockSealedFile(TaskListPath(*dir), *key);
    if (!locked) return Failed(context, locked.error().message + "; the list is left untouched");
    // The lock is moved to the outer variable because the local one ends with this block, while
    // the lock has to last until the save.
    lock.emplace(std::move(*locked));
  }
  auto entries = LoadSealedTaskList(hasher, *dir, *key);
  if (!entries) return Failed(context, entries.error().message + "; the list is left untouched");
  // A value here means that apply has already printed its message; returning now skips the save,
  // so edits in memory are dropped.
  if (auto exit = sub.apply(context, parsed, *entries)) return *exit;
  if (!sub.changesList) return 0;
  // Dereferencing the lock is valid because subcommands that take none have returned just above.
  const SaveTaskListResult saved = SaveTaskList(*lock, hasher, *entries, *key);
  if (saved.outcome != SaveTaskListOutcome::Saved) return Failed(context, saved.message);
  // Comes after the save, so a failed save is reported alone, without a warning that speaks of an
  // added task.
  if (sub.takesTaskOptions) WarnOfUnusableList(context, hasher, entries->back().task.path, *key);
  return 0;
}

}  // namespace

int RunTask(Context& context, Args args) {
  // General help is given only for a help switch in first place; after a subcommand it is left to
  // that subcommand's parser. The emptiness test guards the access to the first argument.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    context.out << kTaskUsage;
    return 0;
  }
  if (args.empty()) return UsageError(context, "task", "no subcommand given");
  // Compares the argument with the name member of each row, exactly and in the given case, so
  // "List" is unknown.
  const auto sub = std::ranges::find(kSubcommands, args[0], &Subcommand::name);
  if (sub == std::end(kSubcommands))
    return UsageError(context, "task", "unknown subcommand '" + std::string(args[0]) + "'");
  // The subcommand word is cut off, leaving its own options and operands to be parsed.
  return RunSubcommand(context, *sub, args.subspan(1));
}

}  // namespace velmora::cli
