// SPDX-License-Identifier: Apache-2.0
// velmora seal / verify-seal: write and check the FILE.hmac seal files.
#include <algorithm>
#include <functional>
#include <string>

#include "checksum/hash_manager.h"
#include "platform/file_probe.h"
#include "shared/seal.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/report.h"

namespace velmora::cli {
namespace {

// Seals files or checks their seals, one after the other, with one key for the whole command line.
// RunSeal and RunVerifySeal each pass a step to ForEachFile, which parses the arguments, calls the
// step for each file and keeps the highest code returned. The step prints its own messages, and
// its return value is both the rank of the outcome and a possible exit status.
constexpr const char* kSealUsage =
    "usage: velmora seal [--key-file F] FILE...\n"
    "Writes FILE.hmac, the seal of each FILE, replacing an existing one in one step.\n"
    "Exit status: 0 every file sealed; 1 some FILE could not be read; 2 some seal file\n"
    "could not be written (2 wins over 1); 64 usage error or unusable key.\n";

constexpr const char* kVerifyUsage =
    "usage: velmora verify-seal [--key-file F] FILE...\n"
    "Prints one line per FILE: 'FILE: match', 'FILE: file missing' (or 'file unreadable'),\n"
    "'FILE: seal file missing' (or 'seal file unreadable'), 'FILE: seal file malformed\n"
    "(N bytes, not 40)' or 'FILE: mismatch'; a failure also names the file and the\n"
    "system's reason on stderr.\n"
    "Exit status: 0 every seal matches; 2 some FILE is missing or does not match; else 1\n"
    "some seal file is missing or malformed; 64 usage error or unusable key.\n";

using FileStep = std::function<int(CHashManager& hasher, const std::string& file, const std::string& key)>;

// "[--key-file F] FILE...": `step` for each FILE in turn; the exit code is the highest
// step gave, as both commands rank their outcomes that way.
int ForEachFile(Context& context, Args args, const std::string& command, const char* usage, const FileStep& step) {
  // The error side already holds the exit code to return, so no file is handled after a failed
  // parse.
  const auto parsed = ParseKeyedOperands(context, args, command, usage, 1, args.size());
  if (!parsed) return parsed.error();
  CHashManager hasher;
  int exitCode = 0;
  // A failed file does not stop the loop. Steps that return 1, 2 and 0 give 2, whatever their
  // order.
  for (const std::string& file : parsed->operands) exitCode = std::max(exitCode, step(hasher, file, parsed->key));
  return exitCode;
}

}  // namespace

int RunSeal(Context& context, Args args) {
  return ForEachFile(context, args, "seal", kSealUsage,
                     [&](CHashManager& hasher, const std::string& file, const std::string& key) {
                       switch (WriteSeal(hasher, file, key)) {
                         case WriteSealResult::Sealed: return 0;
                         case WriteSealResult::NotComputed: {
                           // WriteSeal reports only that no seal was computed, so the file is
                           // probed afterwards for the system's reason. If the probe succeeds
                           // there is no such reason, and a general message is used.
                           const platform::Status readable = platform::ProbeReadable(file);
                           context.err << "velmora seal: "
                                       << (readable ? "cannot read " + file : readable.error().message)
                                       << "; its seal file is left as it was\n";
                           return 1;
                         }
                         case WriteSealResult::NotWritten: break;
                       }
                       context.err << "velmora seal: cannot write " << SealFileName(file) << '\n';
                       return 2;
                     });
}

int RunVerifySeal(Context& context, Args args) {
  return ForEachFile(context, args, "verify-seal", kVerifyUsage,
                     [&](CHashManager& hasher, const std::string& file, const std::string& key) {
                       const SealVerdict verdict = CheckSealedFile(hasher, file, key);
                       context.out << file << ": " << verdict.verdict << '\n';
                       // The reason goes to stderr, which keeps stdout at one verdict line per
                       // file for scripts.
                       if (verdict.message) context.err << "velmora verify-seal: " << *verdict.message << '\n';
                       return verdict.rank;
                     });
}

}  // namespace velmora::cli
