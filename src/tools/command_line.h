// SPDX-License-Identifier: Apache-2.0
#pragma once
// One command's parser: CLI11 options over the words after the command name, with the
// rules every velmora command shares. -h/--help prints the command's usage on out (exit
// 0); a usage error is one line on err, "velmora COMMAND: REASON (see 'velmora COMMAND
// --help')" (exit 64). Besides CLI11's spellings, "-a=VALUE" and "--name=" (an empty
// value) are taken as the value they spell.
#include <CLI/CLI.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/ordered_work.h"
#include "shared/seal_key.h"
#include "tools/cli.h"
#include "tools/report.h"

namespace velmora::cli {

// `lead`, then `words` filled into lines of the help texts' width, each line after the
// first starting with `indent`; ends in a line end.
std::string WrappedHelp(std::string_view lead, std::string_view words, std::string_view indent);

// The --key-file option's lines, with the lookup this build makes without it.
inline const std::string kKeyFileHelp =
    WrappedHelp("  --key-file F   ", "the seal key file; without it " + SealKeyLookupText(), "                 ");

inline constexpr const char* kWorkersHelp =
    "  -j, --jobs N   read and hash with N threads side by side (1 to 256; default: one fewer\n"
    "                 than the processors, leaving one to the thread that writes the results);\n"
    "                 what is printed and written is the same for every N\n";

// Prints "velmora COMMAND: REASON (see 'velmora COMMAND --help')" (COMMAND may be empty,
// for velmora itself) on err and gives kExitUsage.
int UsageError(Context& context, std::string_view command, std::string_view reason);

class CommandLine {
 public:
  // `command` as the user types it after "velmora" ("seal", "task add").
  CommandLine(std::string command, std::string usage);

  CLI::App& app() { return app_; }

  // An option taking one value; the last one given wins. A missing value is the usage
  // error "NAME needs NEEDS", NAME as typed.
  CLI::Option* AddValue(const std::string& names, std::optional<std::string>& value,
                        std::string needs = "a value");
  // An option taking one value each time it is given.
  CLI::Option* AddRepeated(const std::string& names, std::vector<std::string>& values,
                           std::string needs = "a value");
  CLI::Option* AddFlag(const std::string& names, bool& flag);
  // Every word that is not an option, in order; "--" makes all that follow operands.
  void AddOperands(std::vector<std::string>& operands);
  void AddKeyFile(std::optional<std::string>& keyFile);
  // -j/--jobs N (kWorkersHelp); `workers` starts as the number of processors. Anything but
  // a whole number from 1 to kMaxWorkers is a usage error.
  void AddWorkers(unsigned& workers);

  // nullopt: parsed, go on. Otherwise the exit code, after the help or the usage error
  // was printed.
  std::optional<int> Parse(Context& context, Args args);

  // Prints the one-line usage error and gives kExitUsage.
  int UsageError(Context& context, const std::string& reason) const;
  // Sets `format` from the --format value given, if one was; anything but text or json
  // (or ecs, for a command that takes it) is the usage error "--format takes text or
  // json" (its exit code).
  std::optional<int> TakeFormat(Context& context, const std::optional<std::string>& given, OutputFormat& format,
                                bool ecs = false) const;

  const std::string& command() const { return command_; }
  const std::string& usage() const { return usage_; }

 private:
  std::string MissingValueReason(const std::string& typed) const;

  std::string command_;
  std::string usage_;
  CLI::App app_;
  std::vector<std::pair<CLI::Option*, std::string>> needs_;
};

// "[--key-file F] [--] OPERAND..." with between minOperands and maxOperands operands,
// and the seal key it names; or the exit code after help, a usage error or an unusable
// key was printed.
struct KeyedOperands {
  std::string key;
  std::vector<std::string> operands;
};
std::expected<KeyedOperands, int> ParseKeyedOperands(Context& context, Args args, const std::string& command,
                                                     const std::string& usage, std::size_t minOperands,
                                                     std::size_t maxOperands);

// The seal key from --key-file (nullopt: the usual lookup). When it is unusable, one line
// "velmora COMMAND: reason" goes to err and the result is nullopt; the caller then exits
// with kExitUsage. The key itself is never printed.
std::optional<std::string> LoadCliSealKey(Context& context, std::string_view command,
                                          const std::optional<std::string>& keyFile);

// The usage lines naming the algorithms a command takes (every slot, or only those that
// give a checksum to verify): `lead` then the text, wrapped with `indent`.
enum class SlotChoice { All, Checksums };
std::string AlgorithmHelp(SlotChoice choice, std::string_view lead, std::string_view indent);

}  // namespace velmora::cli
