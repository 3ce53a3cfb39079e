// SPDX-License-Identifier: Apache-2.0
// The command table of velmora and its dispatch.
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "shared/version.h"
#include "tools/cli.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace velmora::cli {
namespace {

// Looks up the first word in a fixed table and runs the command found there with the words after
// it, passing on its exit code. The usage text is printed from the same table, so a new row makes
// a command both runnable and listed. The help and version words are answered before the search,
// so a row with one of those names would not be reached.
struct Command {
  std::string_view name;
  std::string_view summary;
  int (*run)(Context&, Args);
};

constexpr Command kCommands[] = {
    {"hash", "print the checksum text of each FILE under one algorithm", &RunHash},
    {"seal", "write the seal file FILE.hmac of each FILE", &RunSeal},
    {"verify-seal", "check each FILE against its seal file", &RunVerifySeal},
    {"task", "list or edit the task list and keep it sealed", &RunTask},
    {"service-status", "print the status line of the service VLService", &RunServiceStatus},
    {"reg", "query and edit the registry (reg.exe syntax)", &RunReg},
    {"check-list", "verify an object list once and print the service's log lines", &RunCheckList},
    {"make-list", "build or update a sealed object list of files and registry keys", &RunMakeList},
    {"keygen", "write a new random seal key, readable by its owner only", &RunKeygen},
    {"watch", "check object lists whole, then each object again as soon as it changes", &RunWatch},
};

void PrintUsage(std::ostream& out) {
  out << "usage: velmora COMMAND [ARGS...]\n"
         "       velmora --version\n\ncommands:\n";
  for (const Command& command : kCommands) {
    // Pads names to 15 characters so that the summaries line up: "hash" gets 11 blanks,
    // "service-status" 1. The comparison keeps the unsigned subtraction from wrapping for a longer
    // name.
    const std::size_t pad = command.name.size() < 15 ? 15 - command.name.size() : 0;
    out << "  " << command.name << std::string(pad, ' ') << ' ' << command.summary << '\n';
  }
  out << "\n'velmora COMMAND --help' describes one command.\n";
}

// Runs the command; one that runs out of memory or threads ends with a message saying so
// instead of aborting the program.
int RunGuarded(Context& context, const Command& command, Args args) {
  // std::thread reports a failed start as std::system_error, which is unrelated to bad_alloc,
  // hence two handlers. Other exceptions pass through to the caller.
  try {
    return command.run(context, args);
  } catch (const std::bad_alloc&) {
    context.err << "velmora " << command.name << ": not enough memory to go on\n";
  } catch (const std::system_error& error) {
    context.err << "velmora " << command.name << ": not enough memory or threads to go on (" << error.what() << ")\n";
  }
  return kExitOutOfResources;
}

}  // namespace

int RunCommandLine(Context& context, Args args) {
  // Must come first, as args[0] needs at least one word.
  if (args.empty()) return UsageError(context, "", "no command given");
  const std::string_view name = args[0];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(context.out);
    return 0;
  }
  if (name == "--version" || name == "version") {
    context.out << VersionLine("velmora") << '\n';
    return 0;
  }
  for (const Command& command : kCommands)
    if (command.name == name) return RunGuarded(context, command, args.subspan(1));
  // Names match whole and case-sensitively, so a shortened command name also ends here.
  return UsageError(context, "", "unknown command '" + std::string(name) + "'");
}

}  // namespace velmora::cli
