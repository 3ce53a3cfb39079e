// SPDX-License-Identifier: Apache-2.0
// velmora hash: the checksum text of each FILE under one algorithm slot.
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "checksum/hash_manager.h"
#include "checksum/slots.h"
#include "platform/paths.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace velmora::cli {
namespace {

// The operand that names standard input.
constexpr std::string_view kStandardInput = "-";

std::string HashUsage() {
  return "usage: velmora hash -a ALG [--] FILE...\n"
         "Prints one line per FILE: its checksum text exactly as object lists store it, a TAB,\n"
         "the file name. FILE '-' is standard input. A name holding a line end, or on POSIX a\n"
         "backslash, is written with '\\n' and '\\\\' for them, and the line then starts with a\n"
         "backslash (as sha256sum writes such names).\n"
         "  -a ALG, --algorithm ALG   (names in any letter case)\n" +
         AlgorithmHelp(SlotChoice::All, "                 ", "                 ") +
         "Exit status: 0 every FILE read; 1 some FILE could not be opened; 64 usage error.\n";
}

// Why a file that HashFile could not open is unreadable, for the message.
std::string OpenFailureReason(const std::string& fileName) {
  std::error_code error;
  const auto status = std::filesystem::status(fileName, error);
  if (status.type() == std::filesystem::file_type::not_found) return "no such file";
  if (status.type() == std::filesystem::file_type::directory) return "is a directory";
  return "cannot be opened for reading";
}

// The name as it goes on the line, and whether it had to be escaped. Where the backslash
// separates directories (Windows) it is part of every path and stays as it is.
std::pair<std::string, bool> EscapedName(std::string_view name) {
  const bool escapeBackslash = platform::PathSeparators().find('\\') == std::string_view::npos;
  std::string escaped;
  bool changed = false;
  for (char c : name) {
    if ((c == '\\' && escapeBackslash) || c == '\n') {
      escaped += c == '\\' ? "\\\\" : "\\n";
      changed = true;
    } else {
      escaped += c;
    }
  }
  return {escaped, changed};
}

void PrintLine(Context& context, const std::string& text, std::string_view name) {
  const auto [escaped, changed] = EscapedName(name);
  context.out << (changed ? "\\" : "") << text << '\t' << escaped << '\n';
}

// Hashes standard input; false when there is none to read.
bool HashStandardInput(Context& context, CHashManager& manager, std::string& text) {
  if (context.in == nullptr) return false;
  manager.HashStream(context.in, text);
  return true;
}

}  // namespace

int RunHash(Context& context, Args args) {
  CommandLine line("hash", HashUsage());
  std::optional<std::string> algorithm;
  std::vector<std::string> files;
  line.AddValue("-a,--algorithm", algorithm, "an algorithm");
  line.AddOperands(files);
  if (auto exit = line.Parse(context, args)) return *exit;
  if (!algorithm) return line.UsageError(context, "-a ALG is required");
  const auto slot = ParseSlot(*algorithm);
  if (!slot) return line.UsageError(context, "unknown algorithm '" + *algorithm + "'");
  if (files.empty()) return line.UsageError(context, "no FILE given");

  int exitCode = 0;
  try {
    CHashManager manager;
    manager.SelectOnly(*slot);
    for (const std::string& file : files) {
      std::string text;
      if (file == kStandardInput) {
        if (!HashStandardInput(context, manager, text)) {
          context.err << "velmora hash: -: no standard input\n";
          exitCode = 1;
          continue;
        }
      } else if (manager.HashFile(file, text) != 0) {
        context.err << "velmora hash: " << file << ": " << OpenFailureReason(file) << '\n';
        exitCode = 1;
        continue;
      }
      PrintLine(context, text, file);
    }
  } catch (const std::exception& error) {
    context.err << "velmora hash: " << error.what() << '\n';
    return 1;
  }
  return context.out.flush() ? exitCode : 1;
}

}  // namespace velmora::cli
