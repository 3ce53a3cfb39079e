// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs the real velmora binary (or another program) and captures what it printed.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::testing {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `program args...` through /bin/sh with `env` prepended (e.g. "VAR=x "), stdin
// from /dev/null, and returns its exit code and both output streams.
inline RunResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& env = "") {
  const auto dir = std::filesystem::temp_directory_path();
  const auto stamp = std::to_string(::getpid()) + "_" + std::to_string(std::rand());
  const auto outFile = dir / ("velmora_cli_out_" + stamp);
  const auto errFile = dir / ("velmora_cli_err_" + stamp);
  std::string command = env + ShellQuote(program);
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  command += " </dev/null >" + ShellQuote(outFile.string()) + " 2>" + ShellQuote(errFile.string());
  const int status = std::system(command.c_str());
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadWholeFile(outFile);
  result.err = ReadWholeFile(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return result;
}
inline RunResult Run(const std::string& program, std::initializer_list<std::string> args,
                     const std::string& env = "") {
  return Run(program, std::vector<std::string>(args), env);
}

#ifdef VELMORA_CLI_PATH  // only test programs that run the velmora CLI name it
inline RunResult RunVelmora(std::initializer_list<std::string> args, const std::string& env = "") {
  return Run(VELMORA_CLI_PATH, args, env);
}
#endif

}  // namespace velmora::testing
