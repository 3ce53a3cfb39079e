// SPDX-License-Identifier: Apache-2.0
// velmora keygen: a new seal key from the operating system's random source, written as
// hexadecimal text to a file only its owner may read.
#include <optional>
#include <string>

#include "platform/hex.h"
#include "platform/paths.h"
#include "platform/file_replacement.h"
#include "platform/random_bytes.h"
#include "shared/config.h"
#include "shared/seal_key.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace velmora::cli {
namespace {

// Makes one new seal key and stores it as hexadecimal text in a private file. RunKeygen settles
// the command line first, so a usage error draws no random bytes and touches no file. It then
// works out the path, draws the bytes and hands the finished text to WritePrivateFile in a single
// call. A failure on the way returns at once with a line on err and its own exit code; the
// messages name the file, not the key.
std::string Usage() {
  return "usage: velmora keygen [-o FILE] [--force]\n"
         "Writes a new seal key: 32 random bytes from the operating system, as 64 hexadecimal\n"
         "digits and a line end, so that it can be typed and copied. The file is readable by\n"
         "its owner only (POSIX: mode 0600; Windows: Administrators and SYSTEM only).\n" +
         WrappedHelp("  -o FILE, --output FILE  ",
                     "where to write it; without it " + SealKeyLookupText() +
                         ", which is where the programs look for the key",
                     "                 ") +
         "  --force        replace an existing key file; every seal made with the old key then\n"
         "                 stops verifying until it is made again (velmora seal)\n"
         "Exit status: 0 the key was written; 1 FILE exists (give --force); 2 the key could\n"
         "not be drawn or written; 64 usage error.\n";
}

// 32 bytes become 64 hexadecimal digits, 65 characters with the line end; the help text states the
// same sizes and has to change with this.
constexpr std::size_t kKeyBytes = 32;
constexpr int kExitExists = 1;
// Covers both a failed random draw and a write that failed for a reason other than an existing
// file.
constexpr int kExitNotWritten = 2;

}  // namespace

int RunKeygen(Context& context, Args args) {
  CommandLine line("keygen", Usage());
  std::optional<std::string> output;
  bool force = false;
  std::vector<std::string> operands;
  line.AddValue("-o,--output", output, "a file");
  line.AddFlag("--force", force);
  line.AddOperands(operands);
  if (auto exit = line.Parse(context, args)) return *exit;
  if (!operands.empty()) return line.UsageError(context, "unexpected operand '" + operands.front() + "'");
  // Leaves SealKeyFilePath with either no value, which means the usual lookup, or a name that is
  // not empty.
  if (output && output->empty()) return line.UsageError(context, "-o needs a file");

  const std::string file = SealKeyFilePath(output, ProgramDirectory(platform::ModuleFileName()));
  const auto random = platform::RandomBytes(kKeyBytes);
  if (!random) {
    context.err << "velmora keygen: " << random.error().message << '\n';
    return kExitNotWritten;
  }
  const platform::Status written = platform::WritePrivateFile(file, HexText(*random) + "\n", force);
  // No existence check is made beforehand: the refusal comes back from the write itself. This test
  // has to stay ahead of the general one below, which would otherwise turn exit code 1 into 2.
  if (!written && written.error().code == platform::errc::kFileExists) {
    context.err << "velmora keygen: " << file
                << " exists; it is kept (--force replaces it, and every seal made with it stops verifying)\n";
    return kExitExists;
  }
  if (!written) {
    context.err << "velmora keygen: " << written.error().message << '\n';
    return kExitNotWritten;
  }
  // A plain success prints nothing. With --force the reminder goes to err, and the exit code stays
  // 0.
  if (force)
    context.err << "velmora keygen: a new key is in " << file
                << "; every seal made with the key it replaced no longer verifies: seal the task list and "
                   "the object lists again (velmora seal FILE...)\n";
  return 0;
}

}  // namespace velmora::cli
