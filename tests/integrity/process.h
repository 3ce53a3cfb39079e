// SPDX-License-Identifier: Apache-2.0
#pragma once
// Child processes for the crash and race tests: started with posix_spawn in a working
// directory and with an environment of their own (so threads of one test can each drive
// a separate system root), then waited for, or killed with SIGKILL after a set delay.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmora::testing {

// The variables a child gets: PATH of this process plus what the test sets.
class ChildEnvironment {
 public:
  ChildEnvironment();
  ChildEnvironment& Set(const std::string& name, const std::string& value);
  std::vector<std::string> Entries() const;

 private:
  std::map<std::string, std::string> variables_;
};

struct ChildCommand {
  std::vector<std::string> argv;  // argv[0] is the program's path
  ChildEnvironment environment;
  std::filesystem::path directory;  // the child's working directory
};

struct ChildExit {
  bool killed = false;  // ended by our SIGKILL (or any other signal)
  bool hung = false;    // still running at RunChild's limit, then killed
  int code = -1;        // exit status when it exited
  std::string output;   // stdout and stderr together (RunChild only)
  std::chrono::nanoseconds took{0};
  // "exit 1: <output>" or "killed": for failure messages.
  std::string Describe() const;
};

// Starts the child with stdin from /dev/null and stdout+stderr into `outputFd` (-1:
// /dev/null). Returns its pid; a child that cannot be started fails the test and gives -1.
pid_t StartChild(const ChildCommand& command, int outputFd = -1);

// Runs the child to its end and captures what it printed; a child still running after
// `limit` (a writer stuck on a lock a killed run left, say) is killed and marked hung.
ChildExit RunChild(const ChildCommand& command,
                   std::chrono::milliseconds limit = std::chrono::seconds(60));

// Starts the child, sends SIGKILL after `delay` (when it is still running) and reaps it.
ChildExit RunAndKill(const ChildCommand& command, std::chrono::nanoseconds delay);

// Waits for a child started with StartChild.
ChildExit WaitChild(pid_t pid);

// Asks the child to stop (SIGTERM) and reaps it; one still running after `limit` is
// killed. True when it ended within the limit.
bool StopChild(pid_t pid, std::chrono::milliseconds limit);

// The median wall time of `runs` unkilled runs of the command; each must exit 0.
std::chrono::nanoseconds MedianRunTime(const ChildCommand& command, int runs);

}  // namespace velmora::testing
