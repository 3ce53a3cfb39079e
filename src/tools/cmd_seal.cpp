// velmora seal / verify-seal: write and check the FILE.hmac seal files.
#include <optional>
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

const char* VerifyText(SealResult result) {
  switch (result) {
    case SealResult::Match: return "match";
    case SealResult::Unreadable: return "seal unreadable";
    case SealResult::Mismatch: return "mismatch";
  }
  return "mismatch";
}

}  // namespace

int RunSeal(Context& context, Args args) {
  KeyFileArgs parsed;
  if (auto exit = ParseKeyFileArgs(context, args, "seal", std::string(kSealUsage) + kKeyFileHelp, 1,
                                   args.size(), parsed))
    return *exit;
  const auto key = LoadCliSealKey(context, "seal", parsed.keyFile);
  if (!key) return kExitUsage;
  CHashManager hasher;
  bool notComputed = false;
  bool notWritten = false;
  for (const std::string& file : parsed.operands) {
    switch (WriteSeal(hasher, file, *key)) {
      case WriteSealResult::Sealed: break;
      case WriteSealResult::NotComputed:
        context.err << "velmora seal: cannot read " << file << "; its seal file is left as it was\n";
        notComputed = true;
        break;
      case WriteSealResult::NotWritten:
        context.err << "velmora seal: cannot write " << SealFileName(file) << '\n';
        notWritten = true;
        break;
    }
  }
  return notWritten ? 2 : notComputed ? 1 : 0;
}

int RunVerifySeal(Context& context, Args args) {
  KeyFileArgs parsed;
  if (auto exit = ParseKeyFileArgs(context, args, "verify-seal", std::string(kVerifyUsage) + kKeyFileHelp, 1,
                                   args.size(), parsed))
    return *exit;
  const auto key = LoadCliSealKey(context, "verify-seal", parsed.keyFile);
  if (!key) return kExitUsage;
  CHashManager hasher;
  bool unreadable = false;
  bool mismatch = false;
  for (const std::string& file : parsed.operands) {
    const SealResult result = VerifySeal(hasher, file, *key);
    unreadable |= result == SealResult::Unreadable;
    mismatch |= result == SealResult::Mismatch;
    context.out << file << ": " << VerifyText(result) << '\n';
  }
  return mismatch ? 2 : unreadable ? 1 : 0;
}

}  // namespace velmora::cli
