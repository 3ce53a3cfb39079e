// SPDX-License-Identifier: Apache-2.0
// The command line's parser on any words (the input split at zero bytes). Whatever it
// takes, it takes again in its canonical spelling with the same result; whatever it
// refuses, it refuses in one line; help is the usage text. Only parsing runs: no command
// is carried out, so no input can make the target write a file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/platform.h"
#include "tools/command_line.h"

namespace {

using velmora::cli::Args;
using velmora::cli::CommandLine;
using velmora::cli::Context;
using velmora::cli::kExitUsage;

constexpr std::size_t kMaxWords = 32;
constexpr const char* kUsage = "usage: velmora fuzz [-a ALG] [--key-file F] [--exclude G]... [-f] OPERAND...\n";

// A command with every kind of option the commands use.
struct Parsed {
  std::optional<std::string> algorithm;
  std::optional<std::string> keyFile;
  std::vector<std::string> excludes;
  bool force = false;
  std::vector<std::string> operands;
  bool operator==(const Parsed&) const = default;
};

struct Outcome {
  std::optional<int> exit;
  Parsed parsed;
  std::string out;
  std::string err;
};

velmora::platform::Platform& TestPlatform() {
  static const std::unique_ptr<velmora::platform::Platform> platform = velmora::platform::CreatePlatform();
  return *platform;
}

Outcome ParseWords(const std::vector<std::string>& words) {
  Outcome outcome;
  CommandLine line("fuzz", kUsage);
  line.AddValue("-a,--algorithm", outcome.parsed.algorithm, "an algorithm");
  line.AddKeyFile(outcome.parsed.keyFile);
  line.AddRepeated("--exclude", outcome.parsed.excludes, "a pattern");
  line.AddFlag("-f,--force", outcome.parsed.force);
  line.AddOperands(outcome.parsed.operands);
  std::ostringstream out;
  std::ostringstream err;
  Context context{TestPlatform(), out, err};
  const std::vector<std::string_view> views(words.begin(), words.end());
  outcome.exit = line.Parse(context, Args(views));
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// The words that spell `parsed` in the one long form each option has, "--NAME=VALUE", which
// holds any value (one that starts with "-" too).
std::vector<std::string> Canonical(const Parsed& parsed) {
  std::vector<std::string> words;
  if (parsed.algorithm) words.push_back("--algorithm=" + *parsed.algorithm);
  if (parsed.keyFile) words.push_back("--key-file=" + *parsed.keyFile);
  for (const std::string& exclude : parsed.excludes) words.push_back("--exclude=" + exclude);
  if (parsed.force) words.emplace_back("--force");
  words.emplace_back("--");
  words.insert(words.end(), parsed.operands.begin(), parsed.operands.end());
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty() && words.size() < kMaxWords) {
    const std::size_t end = rest.find('\0');
    words.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }

  const Outcome first = ParseWords(words);
  if (first.exit == 0) {
    VELMORA_FUZZ_CHECK(first.out == kUsage);
    return 0;
  }
  if (first.exit) {
    VELMORA_FUZZ_CHECK(*first.exit == kExitUsage);
    VELMORA_FUZZ_CHECK(first.err.starts_with("velmora fuzz: "));
    VELMORA_FUZZ_CHECK(first.err.ends_with(" (see 'velmora fuzz --help')\n"));
    return 0;
  }
  VELMORA_FUZZ_CHECK(first.out.empty() && first.err.empty());
  const Outcome again = ParseWords(Canonical(first.parsed));
  VELMORA_FUZZ_CHECK(!again.exit.has_value());
  VELMORA_FUZZ_CHECK(again.parsed == first.parsed);
  return 0;
}
