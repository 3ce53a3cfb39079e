// SPDX-License-Identifier: Apache-2.0
#pragma once
// The velmora command line as a library: the command table and what every command is
// handed. A command never builds a platform or touches the process's streams itself.
#include <cstdio>
#include <ostream>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace velmora::cli {

// The words after the command name.
using Args = std::span<const std::string_view>;

// Exit code for a usage error or an unusable seal key (sysexits' EX_USAGE).
inline constexpr int kExitUsage = 64;
// Exit code of any command that ran out of memory or could not start a thread
// (sysexits' EX_OSERR); what ran out is said on err.
inline constexpr int kExitOutOfResources = 71;

// The event source (and syslog program name) of the commands that check lists
// (check-list, watch): the command line's own, so that a collector tells a check that a
// person ran from the service's findings, which come from VLService. The reports are
// those the service would make; on Windows the installer registers this source with the
// service's message table.
inline constexpr const char* kCheckEventSource = "velmora";

struct Context {
  platform::Platform& platform;
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;  // progress is drawn on err only then
  std::FILE* in = nullptr;     // standard input, read in binary for a "-" operand; none when null
};

// Runs `velmora ARGS...` (args without the program name) and gives the exit code.
int RunCommandLine(Context& context, Args args);

}  // namespace velmora::cli
