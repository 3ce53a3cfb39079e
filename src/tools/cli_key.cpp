/*
 * Splits a command's words into an optional key file and its operands, and turns the key file
 * choice into the seal key. ParseKeyFileArgs walks the words once and offers each one before a
 * "--" to TakeOptionValue, which moves the shared index itself when it consumes something. Usage
 * errors print one line on stderr and come back as an exit code, so a caller goes on only when it
 * gets nullopt.
 */
#include "tools/cli_key.h"

#include <cstdio>
#include <string>

#include "platform/system.h"
#include "shared/config.h"
#include "shared/seal_key.h"

namespace velmora::cli {

OptionMatch TakeOptionValue(Args args, std::size_t& index, std::string_view name,
                            std::optional<std::string>& value) {
  const std::string_view arg = args[index];
  // The size test comes first so that arg[name.size()] is in range, and the '=' test keeps a
  // longer word such as "--key-files" from matching "--key-file". "--key-file=" is taken with an
  // empty value.
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    ++index;
    return OptionMatch::Taken;
  }
  if (arg != name) return OptionMatch::NotThisOption;
  // index and value stay untouched here, so the caller still stands on the option it reports.
  if (index + 1 >= args.size()) return OptionMatch::MissingValue;
  value = std::string(args[index + 1]);
  index += 2;
  return OptionMatch::Taken;
}

namespace {

// The command's words as its usage text names them ("usage: velmora seal [...]" gives
// "seal"), so a usage error names the command without a second copy of its name.
std::string_view CommandOfUsage(std::string_view usage) {
  constexpr std::string_view kPrefix = "usage: velmora ";
  if (!usage.starts_with(kPrefix)) return "";
  usage.remove_prefix(kPrefix.size());
  // Without a space or line end the search gives npos, and substr then keeps the whole rest.
  return usage.substr(0, usage.find_first_of(" \n"));
}

// One line on stderr: what was wrong and where the usage is.
int UsageError(const char* usage, const std::string& reason) {
  const std::string_view command = CommandOfUsage(usage);
  std::fprintf(stderr, "velmora %.*s: %s (see 'velmora %.*s --help')\n", static_cast<int>(command.size()),
               command.data(), reason.c_str(), static_cast<int>(command.size()), command.data());
  return kExitUsage;
}

}  // namespace

std::optional<int> ParseKeyFileArgs(Args args, const char* usage, std::size_t minOperands,
                                    std::size_t maxOperands, KeyFileArgs& parsed) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size();) {
    const std::string_view arg = args[i];
    if (!optionsEnded && arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      ++i;
      continue;
    }
    // After "--" each word is an operand, whatever it looks like. A word with a single dash, such
    // as "-x", is an operand before it too.
    if (!optionsEnded) {
      const OptionMatch match = TakeOptionValue(args, i, kKeyFileOption, parsed.keyFile);
      if (match == OptionMatch::Taken) continue;
      if (match == OptionMatch::MissingValue)
        return UsageError(usage, std::string(kKeyFileOption) + " needs a file");
      if (arg.starts_with("--")) return UsageError(usage, "unknown option '" + std::string(arg) + "'");
    }
    parsed.operands.emplace_back(arg);
    ++i;
  }
  if (parsed.operands.size() < minOperands) return UsageError(usage, "missing operand");
  if (parsed.operands.size() > maxOperands) return UsageError(usage, "too many operands");
  return std::nullopt;
}

std::optional<std::string> LoadCliSealKey(std::string_view command,
                                          const std::optional<std::string>& keyFile) {
  auto key = LoadSealKey(keyFile, ProgramDirectory(platform::ModuleFileName()));
  if (key) return std::move(*key);
  std::fprintf(stderr, "velmora %.*s: %s\n", static_cast<int>(command.size()), command.data(),
               key.error().message.c_str());
  return std::nullopt;
}

}  // namespace velmora::cli
