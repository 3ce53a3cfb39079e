// The velmora dispatcher: help, unknown commands.
#include <gtest/gtest.h>

#include "support/cli_runner.h"

namespace velmora::testing {
namespace {

TEST(VelmoraCli, HelpListsCommandsAndUnknownCommandIsAUsageError) {
  const RunResult help = RunVelmora({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: velmora COMMAND"), std::string::npos);

  const RunResult unknown = RunVelmora({"no-such-command"});
  EXPECT_EQ(unknown.exitCode, 64);
  EXPECT_NE(unknown.err.find("unknown command 'no-such-command'"), std::string::npos);

  EXPECT_EQ(RunVelmora({}).exitCode, 64);
}

}  // namespace
}  // namespace velmora::testing
