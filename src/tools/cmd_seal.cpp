// velmora seal / verify-seal: write and check the FILE.hmac seal files.
#include <algorithm>
#include <functional>
#include <string>

#include "checksum/hash_manager.h"
#include "shared/seal.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace velmora::cli {
namespace {

constexpr const char* kSealUsage =
    "usage: velmora seal [--key-file F] FILE...\n"
    "Writes FILE.hmac, the seal of each FILE, replacing an existing one in one step.\n"
    "Exit status: 0 every file sealed; 1 some FILE could not be read; 2 some seal file\n"
    "could not be written (2 wins over 1); 64 usage error or unusable key.\n";

constexpr const char* kVerifyUsage =
    "usage: velmora verify-seal [--key-file F] FILE...\n"
    "Prints 'FILE: match', 'FILE: seal unreadable' or 'FILE: mismatch' for each FILE.\n"
    "Exit status: 0 every seal matches; 2 some mismatch; else 1 some seal unreadable;\n"
    "64 usage error or unusable key.\n";

// In the order of SealResult.
constexpr const char* kVerifyTexts[] = {"match", "seal unreadable", "mismatch"};

using FileStep = std::function<int(CHashManager& hasher, const std::string& file, const std::string& key)>;

// "[--key-file F] FILE...": `step` for each FILE in turn; the exit code is the highest
// step gave, as both commands rank their outcomes that way.
int ForEachFile(Context& context, Args args, const std::string& command, const char* usage, const FileStep& step) {
  const auto parsed = ParseKeyedOperands(context, args, command, usage, 1, args.size());
  if (!parsed) return parsed.error();
  CHashManager hasher;
  int exitCode = 0;
  for (const std::string& file : parsed->operands) exitCode = std::max(exitCode, step(hasher, file, parsed->key));
  return exitCode;
}

}  // namespace

int RunSeal(Context& context, Args args) {
  return ForEachFile(context, args, "seal", kSealUsage,
                     [&](CHashManager& hasher, const std::string& file, const std::string& key) {
                       switch (WriteSeal(hasher, file, key)) {
                         case WriteSealResult::Sealed: return 0;
                         case WriteSealResult::NotComputed:
                           context.err << "velmora seal: cannot read " << file
                                       << "; its seal file is left as it was\n";
                           return 1;
                         case WriteSealResult::NotWritten: break;
                       }
                       context.err << "velmora seal: cannot write " << SealFileName(file) << '\n';
                       return 2;
                     });
}

int RunVerifySeal(Context& context, Args args) {
  return ForEachFile(context, args, "verify-seal", kVerifyUsage,
                     [&](CHashManager& hasher, const std::string& file, const std::string& key) {
                       const SealResult result = VerifySeal(hasher, file, key);
                       context.out << file << ": " << kVerifyTexts[static_cast<int>(result)] << '\n';
                       return result == SealResult::Mismatch ? 2 : result == SealResult::Unreadable ? 1 : 0;
                     });
}

}  // namespace velmora::cli
