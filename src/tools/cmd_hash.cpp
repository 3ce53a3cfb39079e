// velmora hash: the checksum text of each FILE under one algorithm slot.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/hash_manager.h"
#include "checksum/slots.h"
#include "tools/commands.h"

namespace velmora::cli {
namespace {

constexpr const char* kHashUsage =
    "usage: velmora hash -a ALG [--] FILE...\n"
    "Prints one line per FILE: its checksum text exactly as object lists store it, a TAB,\n"
    "the file name. ALG is a slot number 0..15 or one of: crc16 crcccitt crc32 gost md4\n"
    "md5 sha1 sha256 sha384 sha512 tiger haval fcs16 fcs32 bytes none.\n"
    "Exit status: 0 every FILE read; 1 some FILE could not be opened; 64 usage error.\n";

int UsageError(const std::string& reason) {
  std::fprintf(stderr, "velmora hash: %s (see 'velmora hash --help')\n", reason.c_str());
  return kExitUsage;
}

// Why a file that HashFile could not open is unreadable, for the message.
std::string OpenFailureReason(const std::string& fileName) {
  std::error_code error;
  const auto status = std::filesystem::status(fileName, error);
  if (status.type() == std::filesystem::file_type::not_found) return "no such file";
  if (status.type() == std::filesystem::file_type::directory) return "is a directory";
  return "cannot be opened for reading";
}

}  // namespace

int RunHash(Args args) {
  std::optional<std::int32_t> slot;
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      files.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kHashUsage, stdout);
      return 0;
    } else if (arg == "-a" || arg == "--algorithm") {
      if (++i == args.size()) return UsageError(std::string(arg) + " needs an algorithm");
      slot = ParseSlot(args[i]);
      if (!slot) return UsageError("unknown algorithm '" + std::string(args[i]) + "'");
    } else {
      return UsageError("unknown option '" + std::string(arg) + "'");
    }
  }
  if (!slot) return UsageError("-a ALG is required");
  if (files.empty()) return UsageError("no FILE given");

  int exitCode = 0;
  try {
    CHashManager manager;
    manager.SetAllAlgorithms(false);
    manager.SetAlgorithm(*slot, true);
    for (const std::string& file : files) {
      std::string text;
      if (manager.HashFile(file, text) != 0) {
        std::fprintf(stderr, "velmora hash: %s: %s\n", file.c_str(), OpenFailureReason(file).c_str());
        exitCode = 1;
        continue;
      }
      const std::string line = text + '\t' + file + '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velmora hash: %s\n", error.what());
    return 1;
  }
  return std::fflush(stdout) == 0 ? exitCode : 1;
}

}  // namespace velmora::cli
