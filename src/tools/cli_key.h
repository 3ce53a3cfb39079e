#pragma once
// The seal key and option parsing shared by the subcommands that seal or verify files.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/commands.h"

namespace velmora::cli {

inline constexpr std::string_view kKeyFileOption = "--key-file";
inline constexpr const char* kKeyFileHelp =
    "  --key-file F   the seal key file; without it the file named by VELMORA_SEAL_KEY_FILE,\n"
    "                 else vl_seal.key in the directory of this program\n";

enum class OptionMatch { NotThisOption, Taken, MissingValue };

// Takes "NAME VALUE" or "NAME=VALUE" at args[index] into `value`, advancing `index` past
// what it consumed.
OptionMatch TakeOptionValue(Args args, std::size_t& index, std::string_view name,
                            std::optional<std::string>& value);

// "[--key-file F] [--] OPERAND..." with between minOperands and maxOperands operands.
struct KeyFileArgs {
  std::optional<std::string> keyFile;
  std::vector<std::string> operands;
};
// nullopt: go on with `parsed`. Otherwise the exit code: 0 after --help printed `usage` on
// stdout, kExitUsage after a usage error printed a one-line reason on stderr. `usage`
// starts "usage: velmora COMMAND", which names the command in that line.
std::optional<int> ParseKeyFileArgs(Args args, const char* usage, std::size_t minOperands,
                                    std::size_t maxOperands, KeyFileArgs& parsed);

// The seal key from --key-file (nullopt: the usual lookup). When it is unusable, one line
// "velmora COMMAND: reason" goes to stderr and the result is nullopt; the caller then exits
// with kExitUsage. The key itself is never printed.
std::optional<std::string> LoadCliSealKey(std::string_view command,
                                          const std::optional<std::string>& keyFile);

}  // namespace velmora::cli
