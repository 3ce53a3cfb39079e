// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs velmora's command table inside the test process, over a platform built as the
// program builds it (on POSIX it follows VELMORA_SYSTEM_ROOT as set at the call), with
// both output streams captured.
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tools/cli.h"

namespace velmora::testing {

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// `in` stands for standard input (none when null).
inline CliResult RunCli(const std::vector<std::string>& args, std::FILE* in = nullptr) {
  const auto platform = platform::CreatePlatform();
  std::ostringstream out;
  std::ostringstream err;
  cli::Context context{*platform, out, err, false, in};
  const std::vector<std::string_view> words(args.begin(), args.end());
  CliResult result;
  result.exitCode = cli::RunCommandLine(context, words);
  result.out = out.str();
  result.err = err.str();
  return result;
}

inline CliResult RunCli(std::initializer_list<std::string> args) {
  return RunCli(std::vector<std::string>(args));
}

}  // namespace velmora::testing
