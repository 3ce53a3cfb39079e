// SPDX-License-Identifier: Apache-2.0
// The velmora dispatcher through the real binary: help, version, unknown commands.
#include <gtest/gtest.h>

#include "support/cli_runner.h"

namespace velmora::testing {
namespace {

// Starts the real binary through RunVelmora and pins the exit status, wording and output stream of
// its help, version and usage-error answers.
TEST(VelmoraCli, HelpListsCommandsAndUnknownCommandIsAUsageError) {
  const RunResult help = RunVelmora({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: velmora COMMAND"), std::string::npos);

  const RunResult unknown = RunVelmora({"no-such-command"});
  EXPECT_EQ(unknown.exitCode, 64);
  EXPECT_NE(unknown.err.find("unknown command 'no-such-command'"), std::string::npos);

  // The whole text is compared, so nothing else may reach stderr.
  EXPECT_EQ(unknown.err, "velmora: unknown command 'no-such-command' (see 'velmora --help')\n");

  // Giving no command is a usage error too, not a request for help.
  EXPECT_EQ(RunVelmora({}).exitCode, 64);
}

TEST(VelmoraCli, VersionPrintsOneLine) {
  for (const char* word : {"--version", "version"}) {
    const RunResult version = RunVelmora({word});
    EXPECT_EQ(version.exitCode, 0) << word;
    EXPECT_TRUE(version.out.starts_with("velmora 0.")) << version.out;
    // The first line feed must be the last byte, so a second line or a missing line end fails.
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << version.out;
    EXPECT_EQ(version.err, "");
  }
}

// Every command answers -h and --help with its usage on stdout.
TEST(VelmoraCli, EveryCommandTakesHelp) {
  // The names are kept by hand; a new command is covered only once it is added here.
  for (const char* command : {"hash", "seal", "verify-seal", "task", "service-status", "reg", "check-list", "make-list",
                              "keygen"})
    for (const char* help : {"-h", "--help"}) {
      const RunResult shown = RunVelmora({command, help});
      EXPECT_EQ(shown.exitCode, 0) << command << " " << help;
      EXPECT_TRUE(shown.out.starts_with(std::string("usage: velmora ") + command)) << shown.out;
      EXPECT_EQ(shown.err, "") << command;
    }
}

}  // namespace
}  // namespace velmora::testing
