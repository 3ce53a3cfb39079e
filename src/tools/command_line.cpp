// SPDX-License-Identifier: Apache-2.0
#include "tools/command_line.h"

#include <algorithm>
#include <ranges>
#include <thread>

#include "checksum/slots.h"
#include "platform/paths.h"
#include "lists/entry_maker.h"
#include "shared/config.h"
#include "shared/number_text.h"
#include "shared/seal_key.h"

namespace velmora::cli {
namespace {

// CLI11 reads "-a=x" as the value "=x" and lets "--name=" take the next word; both are
// split here into the option and the value they spell. Words after "--" are operands.
std::vector<std::string> SpelledValuesSplit(Args args) {
  // Turns "-j=4" into "-j" and "4", and "--format=" into "--format" and an empty word.
  // "--format=json" stays whole, since CLI11 splits that form itself.
  std::vector<std::string> words;
  bool operands = false;
  for (std::string_view arg : args) {
    const bool shortWithValue = arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && arg[2] == '=';
    // The first equals sign must also be the last character, so "--a=b=" stays whole; the size
    // test keeps out "--=", which names no option.
    const bool longWithEmptyValue = arg.size() > 3 && arg.starts_with("--") && arg.find('=') == arg.size() - 1;
    if (!operands && (shortWithValue || longWithEmptyValue)) {
      // Split at the first equals sign, so "-j=a=b" has the value "a=b".
      const std::size_t equals = arg.find('=');
      words.emplace_back(arg.substr(0, equals));
      words.emplace_back(arg.substr(equals + 1));
      continue;
    }
    // Never cleared once set: after "--" a word such as "-j=4" passes unsplit. The "--" itself is
    // kept, because CLI11 needs it to end the options.
    operands = operands || arg == "--";
    words.emplace_back(arg);
  }
  return words;
}

// The option name without its leading "-", "--" or "/".
std::string BareName(std::string_view typed) {
  while (!typed.empty() && (typed.front() == '-' || typed.front() == '/')) typed.remove_prefix(1);
  // Empty if the word was nothing but dashes and slashes.
  return std::string(typed);
}

}  // namespace

CommandLine::CommandLine(std::string command, std::string usage)
    : command_(std::move(command)), usage_(std::move(usage)), app_("", "velmora " + command_) {
  app_.allow_extras();  // unknown words are reported below, in this CLI's words
  // Defaults reach only options added later, so this must come before any Add call. With it
  // "--format json --format ecs" means ecs, where CLI11 would otherwise report an error.
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The value is written through the reference during Parse, so the variable must still exist then;
// it stays nullopt if the option is absent. The needs text ends the message for a missing value:
// "a file" gives "--key-file needs a file".
CLI::Option* CommandLine::AddValue(const std::string& names, std::optional<std::string>& value,
                                   std::string needs) {
  CLI::Option* option =
      app_.add_option_function<std::string>(names, [&value](const std::string& given) { value = given; });
  needs_.emplace_back(option, std::move(needs));
  return option;
}

CLI::Option* CommandLine::AddRepeated(const std::string& names, std::vector<std::string>& values,
                                      std::string needs) {
  // TakeAll replaces the TakeLast default so that the values add up. Without
  // allow_extra_args(false) a vector option would also swallow the operands after its value.
  CLI::Option* option = app_.add_option(names, values)->allow_extra_args(false)->multi_option_policy(
      CLI::MultiOptionPolicy::TakeAll);
  needs_.emplace_back(option, std::move(needs));
  return option;
}

// Has no entry in needs_, since a flag takes no value that could be missing.
CLI::Option* CommandLine::AddFlag(const std::string& names, bool& flag) {
  return app_.add_flag(names, flag);
}

void CommandLine::AddOperands(std::vector<std::string>& operands) {
  // A name without dashes makes the option positional, and the vector takes any number of words.
  // Without this call operands are left over and Parse reports them as unexpected.
  app_.add_option("OPERAND", operands);
}

void CommandLine::AddKeyFile(std::optional<std::string>& keyFile) { AddValue("--key-file", keyFile, "a file"); }

// Sets workers at once, before any parsing, so this default stands when -j is absent.
// hardware_concurrency may return 0 for unknown; that counts as one processor and hands 0 to
// UsableWorkers.
void CommandLine::AddWorkers(unsigned& workers) {
  // One processor is left to the calling thread, which takes the results in order and
  // writes them: with a worker on every processor as well it waits for a turn, and the
  // workers wait for it (check-list over 100,000 small files: 0.17 s with 14 workers
  // against 0.20-0.23 s with 15, on 15 processors).
  workers = UsableWorkers(std::max(1u, std::thread::hardware_concurrency()) - 1);
  const std::string needs = "a whole number from 1 to " + std::to_string(kMaxWorkers);
  // The lambda runs in Parse, after this function has returned, so needs is captured by copy;
  // workers is a reference to the caller's variable, which must still exist.
  CLI::Option* option = app_.add_option_function<std::string>("-j,--jobs", [&workers, needs](const std::string& given) {
    const auto count = ParseListNumber<unsigned>(given);
    // Numbers out of range are refused, not clamped. The exception leaves app_.parse and becomes a
    // usage error in the ParseError branch of Parse.
    if (!count || *count < 1 || *count > kMaxWorkers) throw CLI::ValidationError("-j needs " + needs);
    workers = *count;
  });
  needs_.emplace_back(option, needs);
}

std::string CommandLine::MissingValueReason(const std::string& typed) const {
  // The bare name is tried as a long and as a short name, so "-j" and "--jobs" find the same
  // entry. "--queue" gives "--queue needs a number of objects"; a word without an entry gets the
  // general text.
  const std::string bare = BareName(typed);
  for (const auto& [option, needs] : needs_)
    if (option->check_lname(bare) || option->check_sname(bare)) return typed + " needs " + needs;
  return typed + " needs a value";
}

// Gives the exit code to end with, 0 after the help and kExitUsage after a complaint, or nullopt
// to go on, with the values by then in the callers' variables.
std::optional<int> CommandLine::Parse(Context& context, Args args) {
  std::vector<std::string> words = SpelledValuesSplit(args);
  // Taken before the reversal, after which back() would be the first word typed.
  const std::string last = words.empty() ? std::string() : words.back();
  std::ranges::reverse(words);  // CLI11 takes the words last first
  try {
    app_.parse(words);
  } catch (const CLI::CallForHelp&) {
    // ParseError is the base class of both exceptions caught before it; with its handler first,
    // --help would end as a usage error.
    context.out << usage_;
    return 0;
  } catch (const CLI::ArgumentMismatch& error) {
    // An option runs short of its value only at the end of the words.
    return UsageError(context, last.starts_with('-') || last.starts_with('/') ? MissingValueReason(last)
                                                                               : error.what());
  } catch (const CLI::ParseError& error) {
    return UsageError(context, error.what());
  }
  // CLI11 hands back the "--" that ended the options along with the words it did not know.
  std::vector<std::string> extras = app_.remaining();
  std::erase(extras, "--");
  if (!extras.empty()) {
    // Only the first leftover word is named: "/x" as an unknown option, "b.txt" as an unexpected
    // operand.
    const std::string& word = extras.front();
    const bool looksLikeOption = word.starts_with('-') || word.starts_with('/');
    return UsageError(context, (looksLikeOption ? "unknown option '" : "unexpected operand '") + word + "'");
  }
  return std::nullopt;
}

int UsageError(Context& context, std::string_view command, std::string_view reason) {
  // An empty command stands for the program itself, so the hint reads 'velmora --help'; for watch
  // it reads 'velmora watch --help'.
  const std::string program = command.empty() ? "velmora" : "velmora " + std::string(command);
  context.err << program << ": " << reason << " (see '" << program << " --help')\n";
  return kExitUsage;
}

int CommandLine::UsageError(Context& context, const std::string& reason) const {
  // The qualifier is needed, because inside the class the plain name finds only this member.
  return cli::UsageError(context, command_, reason);
}

std::optional<int> CommandLine::TakeFormat(Context& context, const std::optional<std::string>& given,
                                           OutputFormat& format, bool ecs) const {
  // Without the option, format keeps what the caller put there. Parse fills the given text, so it
  // must have run before this.
  if (!given) return std::nullopt;
  const auto parsed = ParseOutputFormat(*given, ecs);
  if (!parsed)
    return UsageError(context, ecs ? "--format takes text, json or ecs" : "--format takes text or json");
  format = *parsed;
  return std::nullopt;
}

// Both operand limits are inclusive. The error value is the exit code to end with, which is 0
// after --help.
std::expected<KeyedOperands, int> ParseKeyedOperands(Context& context, Args args, const std::string& command,
                                                     const std::string& usage, std::size_t minOperands,
                                                     std::size_t maxOperands) {
  CommandLine line(command, usage + kKeyFileHelp);
  std::optional<std::string> keyFile;
  KeyedOperands parsed;
  line.AddKeyFile(keyFile);
  line.AddOperands(parsed.operands);
  if (auto exit = line.Parse(context, args)) return std::unexpected(*exit);
  // The counts are checked before the key is loaded, so a wrong number of operands is reported
  // without reading a key.
  if (parsed.operands.size() < minOperands) return std::unexpected(line.UsageError(context, "missing operand"));
  if (parsed.operands.size() > maxOperands) return std::unexpected(line.UsageError(context, "too many operands"));
  auto key = LoadCliSealKey(context, command, keyFile);
  if (!key) return std::unexpected(kExitUsage);
  parsed.key = std::move(*key);
  return parsed;
}

std::optional<std::string> LoadCliSealKey(Context& context, std::string_view command,
                                          const std::optional<std::string>& keyFile) {
  auto key = LoadSealKey(keyFile, ProgramDirectory(platform::ModuleFileName()));
  if (key) return std::move(*key);
  // The reason is written here, so callers just return kExitUsage on nullopt.
  context.err << "velmora " << command << ": " << key.error().message << '\n';
  return std::nullopt;
}

std::string WrappedHelp(std::string_view lead, std::string_view words, std::string_view indent) {
  constexpr std::size_t kWidth = 88;
  std::string text(lead);
  // Lengths count from here, so a lead with a line break inside would be measured as one line.
  std::size_t lineStart = 0;
  bool first = true;
  for (const auto part : std::views::split(words, ' ')) {
    const std::string_view word(part.begin(), part.end());
    // Leading, trailing and doubled spaces give empty parts; skipped, they add no blanks to the
    // text.
    if (word.empty()) continue;
    // The 1 is the space before the word: on a line of 80 characters a word of 7 still fits,
    // making 88, and one of 8 starts a new line. The first word follows the lead directly, and a
    // word too long for a line is not broken.
    if (!first && text.size() - lineStart + 1 + word.size() > kWidth) {
      text += '\n';
      // Set before the indent is added, so the indent counts towards the width.
      lineStart = text.size();
      text += indent;
    } else if (!first) {
      text += ' ';
    }
    text += word;
    first = false;
  }
  return text + '\n';
}

std::string AlgorithmHelp(SlotChoice choice, std::string_view lead, std::string_view indent) {
  std::int32_t highest = 0;
  std::string names;
  for (const SlotInfo& info : kSlots) {
    if (choice == SlotChoice::Checksums && !SlotGivesChecksumText(info.slot)) continue;
    // The last slot kept wins without a comparison, so this is the highest only while kSlots
    // stands in ascending slot order.
    highest = info.slot;
    names += ' ';
    names += info.name;
  }
  // Each name brings its own leading space, hence none after the colon.
  return WrappedHelp(lead, "a slot number 0.." + std::to_string(highest) + " or one of:" + names, indent);
}

}  // namespace velmora::cli
