// velmora seal / verify-seal: write and check the FILE.hmac seal files.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "checksum/hash_manager.h"
#include "shared/seal.h"
#include "tools/cli_key.h"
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

int RunSeal(Args args) {
  KeyFileArgs parsed;
  if (auto exit = ParseKeyFileArgs(args, kSealUsage, 1, args.size(), parsed)) return *exit;
  const auto key = LoadCliSealKey("seal", parsed.keyFile);
  if (!key) return kExitUsage;
  CHashManager hasher;
  bool notComputed = false;
  bool notWritten = false;
  for (const std::string& file : parsed.operands) {
    switch (WriteSeal(hasher, file, *key)) {
      case WriteSealResult::Sealed: break;
      case WriteSealResult::NotComputed:
        std::fprintf(stderr, "velmora seal: cannot read %s; its seal file is left as it was\n",
                     file.c_str());
        notComputed = true;
        break;
      case WriteSealResult::NotWritten:
        std::fprintf(stderr, "velmora seal: cannot write %s\n", SealFileName(file).c_str());
        notWritten = true;
        break;
    }
  }
  return notWritten ? 2 : notComputed ? 1 : 0;
}

int RunVerifySeal(Args args) {
  KeyFileArgs parsed;
  if (auto exit = ParseKeyFileArgs(args, kVerifyUsage, 1, args.size(), parsed)) return *exit;
  const auto key = LoadCliSealKey("verify-seal", parsed.keyFile);
  if (!key) return kExitUsage;
  CHashManager hasher;
  bool unreadable = false;
  bool mismatch = false;
  for (const std::string& file : parsed.operands) {
    const SealResult result = VerifySeal(hasher, file, *key);
    unreadable |= result == SealResult::Unreadable;
    mismatch |= result == SealResult::Mismatch;
    std::printf("%s: %s\n", file.c_str(), VerifyText(result));
  }
  return mismatch ? 2 : unreadable ? 1 : 0;
}

}  // namespace velmora::cli
