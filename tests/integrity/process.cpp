// SPDX-License-Identifier: Apache-2.0
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmora::testing {

ChildEnvironment::ChildEnvironment() {
  // The rest of this process's environment is not passed on; an unset PATH leaves the child
  // without one.
  if (const char* path = std::getenv("PATH")) variables_["PATH"] = path;
}

ChildEnvironment& ChildEnvironment::Set(const std::string& name, const std::string& value) {
  variables_[name] = value;
  return *this;
}

std::vector<std::string> ChildEnvironment::Entries() const {
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables_) entries.push_back(name + "=" + value);
  return entries;
}

std::string ChildExit::Describe() const {
  // A child killed at the limit normally has `killed` set as well, so `hung` is tested first.
  if (hung) return "hung, killed after the time limit";
  if (killed) return "killed";
  std::string text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return "exit " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

namespace {

// The pointers lead into `texts`, which must outlive them unchanged; the closing null ends the
// array as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Sleeps the whole delay even when a signal interrupts the sleep.
void SleepFor(std::chrono::nanoseconds delay) {
  // tv_nsec must stay below one second: 1'500'000'000 ns becomes 1 s and 500'000'000 ns.
  timespec rest{static_cast<time_t>(delay.count() / 1'000'000'000),
                static_cast<long>(delay.count() % 1'000'000'000)};
  while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

ChildExit ExitOf(int status) {
  ChildExit exit;
  exit.killed = WIFSIGNALED(status);
  // After a death by signal `code` stays -1, so it cannot pass for a successful exit.
  if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
  return exit;
}

}  // namespace

pid_t StartChild(const ChildCommand& command, int outputFd) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // File actions run in the order they are added, so descriptor 1 has to be set before it is
  // duplicated onto 2.
  if (outputFd < 0) {
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    ::posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  }
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!command.directory.empty())
    ::posix_spawn_file_actions_addchdir_np(&actions, command.directory.c_str());

  std::vector<std::string> args = command.argv;
  std::vector<std::string> environment = command.environment.Entries();
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, and it does not search PATH for
  // the program.
  const int error = ::posix_spawn(&pid, args.front().c_str(), &actions, nullptr,
                                  Pointers(args).data(), Pointers(environment).data());
  ::posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << "cannot start " << args.front() << ": " << std::strerror(error);
  return error == 0 ? pid : -1;
}

ChildExit WaitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitOf(status);
}

bool StopChild(pid_t pid, std::chrono::milliseconds limit) {
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child is still running.
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      WaitChild(pid);
      return false;
    }
    SleepFor(std::chrono::milliseconds(20));
  }
  return true;
}

ChildExit RunChild(const ChildCommand& command, std::chrono::milliseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  int pipeFds[2];
  // Close-on-exec keeps these ends out of children that other threads start meanwhile; a stray
  // write end would hold back end of file here.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  // The parent's own write end is closed straight after the start, or read would never report end
  // of file.
  const pid_t pid = StartChild(command, pipeFds[1]);
  ::close(pipeFds[1]);
  std::string output;
  bool hung = false;
  const auto deadline = started + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{pipeFds[0], POLLIN, 0};
    // A negative timeout would make poll wait forever, so a deadline passed by 5 ms gives 0, not
    // -5.
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      hung = pid > 0;
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  if (pid < 0) return {};
  if (hung) ::kill(pid, SIGKILL);
  ChildExit exit = WaitChild(pid);
  exit.hung = hung;
  exit.output = std::move(output);
  exit.took = std::chrono::steady_clock::now() - started;
  return exit;
}

ChildExit RunAndKill(const ChildCommand& command, std::chrono::nanoseconds delay) {
  const pid_t pid = StartChild(command);
  if (pid < 0) return {};
  SleepFor(delay);
  // A child that already ended is a zombie until reaped, so the pid cannot be reused.
  ::kill(pid, SIGKILL);
  // A child that ended before the delay was up reports its own exit code, with `killed` false.
  return WaitChild(pid);
}

std::chrono::nanoseconds MedianRunTime(const ChildCommand& command, int runs) {
  std::vector<std::chrono::nanoseconds> times;
  for (int run = 0; run < runs; ++run) {
    const ChildExit exit = RunChild(command);
    EXPECT_EQ(exit.code, 0) << command.argv.front() << " (timing run): " << exit.Describe();
    times.push_back(exit.took);
  }
  std::ranges::sort(times);
  // Five runs give index 2, the middle one; four also give index 2, the upper of the middle two.
  // `runs` must be at least 1.
  return times[times.size() / 2];
}

}  // namespace velmora::testing
