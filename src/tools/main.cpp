// SPDX-License-Identifier: Apache-2.0
// velmora: the command-line companion of the service and the task manager. The program
// builds the platform once and hands it, with its streams, to the command table.
#include <iostream>
#include <string_view>
#include <vector>

#include "platform/file_size_limit.h"
#include "tools/cli.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define VELMORA_ISATTY _isatty
#define VELMORA_FILENO _fileno
#else
#include <unistd.h>
#define VELMORA_ISATTY isatty
#define VELMORA_FILENO fileno
#endif

int main(int argc, char** argv) {
  velmora::platform::FailWritesBeyondFileSizeLimit();
#ifdef _WIN32
  // Output is exactly the bytes written, LF line ends as documented, CR LF of log lines
  // kept as they are; the C runtime would otherwise turn every LF into CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);  // "-" is hashed as the bytes given
#endif
  const auto platform = velmora::platform::CreatePlatform();
  velmora::cli::Context context{*platform, std::cout, std::cerr,
                                VELMORA_ISATTY(VELMORA_FILENO(stderr)) != 0, stdin};
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const int exitCode = velmora::cli::RunCommandLine(context, args);
  std::cout.flush();
  return exitCode;
}
