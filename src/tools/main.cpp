// velmora: the command-line companion of the service and the task manager.
#include <cstdio>
#include <string_view>
#include <vector>

#include "tools/commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace velmora::cli {
// Subcommand entry points, one source file each.
int RunHash(Args args);
int RunSeal(Args args);
int RunVerifySeal(Args args);
int RunTask(Args args);
int RunServiceStatus(Args args);
int RunReg(Args args);
int RunCheckList(Args args);
int RunMakeList(Args args);
}  // namespace velmora::cli

namespace {

using velmora::cli::Command;

const std::vector<Command> kCommands = {
    {"hash", "print the checksum text of each FILE under one algorithm", &velmora::cli::RunHash},
    {"seal", "write the seal file FILE.hmac of each FILE", &velmora::cli::RunSeal},
    {"verify-seal", "check each FILE against its seal file", &velmora::cli::RunVerifySeal},
    {"task", "list or edit the task list and keep it sealed", &velmora::cli::RunTask},
    {"service-status", "print the status line of the service VLService", &velmora::cli::RunServiceStatus},
    {"reg", "query and edit the registry (reg.exe syntax)", &velmora::cli::RunReg},
    {"check-list", "verify an object list once and print the service's log lines", &velmora::cli::RunCheckList},
    {"make-list", "build or update a sealed object list of files and registry keys", &velmora::cli::RunMakeList},
};

void PrintUsage(std::FILE* out) {
  std::fputs("usage: velmora COMMAND [ARGS...]\n\ncommands:\n", out);
  for (const Command& command : kCommands)
    std::fprintf(out, "  %-15.*s %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                 static_cast<int>(command.summary.size()), command.summary.data());
  std::fputs("\n'velmora COMMAND --help' describes one command.\n", out);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Output is exactly the bytes written, LF line ends as documented, CR LF of log lines
  // kept as they are; the C runtime would otherwise turn every LF into CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc < 2) {
    PrintUsage(stderr);
    return velmora::cli::kExitUsage;
  }
  const std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(stdout);
    return 0;
  }
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  for (const Command& command : kCommands)
    if (command.name == name) return command.run(args);
  std::fprintf(stderr, "velmora: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return velmora::cli::kExitUsage;
}
