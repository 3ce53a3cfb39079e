#include "tools/cli_key.h"

#include <cstdio>

#include "platform/system.h"
#include "shared/config.h"
#include "shared/seal_key.h"

namespace velmora::cli {

OptionMatch TakeOptionValue(Args args, std::size_t& index, std::string_view name,
                            std::optional<std::string>& value) {
  const std::string_view arg = args[index];
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    ++index;
    return OptionMatch::Taken;
  }
  if (arg != name) return OptionMatch::NotThisOption;
  if (index + 1 >= args.size()) return OptionMatch::MissingValue;
  value = std::string(args[index + 1]);
  index += 2;
  return OptionMatch::Taken;
}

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
    if (!optionsEnded) {
      const OptionMatch match = TakeOptionValue(args, i, kKeyFileOption, parsed.keyFile);
      if (match == OptionMatch::Taken) continue;
      if (match == OptionMatch::MissingValue || arg.starts_with("--")) {
        std::fputs(usage, stderr);
        return kExitUsage;
      }
    }
    parsed.operands.emplace_back(arg);
    ++i;
  }
  if (parsed.operands.size() < minOperands || parsed.operands.size() > maxOperands) {
    std::fputs(usage, stderr);
    return kExitUsage;
  }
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
