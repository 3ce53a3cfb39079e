#pragma once
// The velmora subcommands. Each takes its arguments after the subcommand name and
// returns the process exit code.
#include <span>
#include <string_view>

namespace velmora::cli {

using Args = std::span<const std::string_view>;

// Exit code for a usage error or an unusable seal key (sysexits' EX_USAGE).
inline constexpr int kExitUsage = 64;

struct Command {
  std::string_view name;
  std::string_view summary;
  int (*run)(Args args);
};

}  // namespace velmora::cli
