// SPDX-License-Identifier: Apache-2.0
// Sealed-file writers in child processes: killed with SIGKILL at random moments, and
// many at once. After every kill the pair verifies and holds the old or the new content,
// and once the next writer has run nothing but the pair is left. (bench/sealed_kills.sh
// runs the real `velmora task add` the same way with larger counts.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "checksum/hash_manager.h"
#include "shared/seal.h"
#include "support/files.h"

namespace velmora {
namespace {

using testing::TempDir;

constexpr char kKey[] = "kill test key";

std::set<std::string> Names(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Content of generation `n`: large enough that staging it takes a while.
std::string Generation(int n) { return "generation " + std::to_string(n) + "\n" + std::string(200000, 'a' + n % 26); }

// Runs `body` in a child process and returns its pid.
template <class Body>
pid_t Start(Body body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  return child;
}

int Wait(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

int WriteGeneration(const std::string& file, int n) {
  CHashManager hasher;
  return WriteSealedFile(hasher, file, Generation(n), kKey).outcome == WriteSealedFileOutcome::Written ? 0 : 1;
}

TEST(KilledSealedFileWriters, LeaveTheOldOrTheNewPairAndTheNextWriterTidies) {
  TempDir dir;
  const std::string file = dir.File("list.xml");
  CHashManager hasher;
  ASSERT_EQ(WriteGeneration(file, 0), 0);
  // One unkilled run tells how long a write takes; kills land anywhere up to its end.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Start([&] { return WriteGeneration(file, 1); })), 0);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long long> delays(0, runTime.count());

  constexpr int kKills = 150;
  int current = 1, killedMidway = 0;
  for (int run = 2; run < 2 + 2 * kKills; run += 2) {
    const long long delay = delays(random);
    const pid_t child = Start([&] { return WriteGeneration(file, run); });
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(child, SIGKILL);
    killedMidway += Wait(child) == -SIGKILL;

    const SealedFile sealed = ReadSealedFile(hasher, file, kKey);
    ASSERT_TRUE(sealed.Matches()) << "run " << run << " killed after " << delay << " us";
    if (sealed.content == Generation(run)) current = run;
    ASSERT_EQ(sealed.content, Generation(current)) << "run " << run << " killed after " << delay << " us";

    ASSERT_EQ(WriteGeneration(file, run + 1), 0);
    current = run + 1;
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"list.xml", "list.xml.hmac"}))
        << "after the writer that followed run " << run;
  }
  // Most kills must have hit a running writer, or the test proved little.
  EXPECT_GT(killedMidway, kKills / 4);
}

TEST(ConcurrentSealedFileWriters, LoseNoUpdate) {
  TempDir dir;
  const std::string file = dir.File("list.xml");
  CHashManager hasher;
  ASSERT_EQ(WriteSealedFile(hasher, file, "", kKey).outcome, WriteSealedFileOutcome::Written);
  // Each process adds its own line, loading and saving under the lock.
  constexpr int kWriters = 50;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer)
    children.push_back(Start([&, writer] {
      CHashManager own;
      const auto lock = LockSealedFile(file, kKey);
      if (!lock) return 2;
      const SealedFile sealed = ReadSealedFile(own, file, kKey);
      if (!sealed.Matches()) return 3;
      const std::string next = sealed.content + "writer " + std::to_string(writer) + "\n";
      return WriteSealedFile(*lock, own, next, kKey).outcome == WriteSealedFileOutcome::Written ? 0 : 4;
    }));
  for (pid_t child : children) EXPECT_EQ(Wait(child), 0);

  const SealedFile sealed = ReadSealedFile(hasher, file, kKey);
  ASSERT_TRUE(sealed.Matches());
  for (int writer = 0; writer < kWriters; ++writer)
    EXPECT_NE(sealed.content.find("writer " + std::to_string(writer) + "\n"), std::string::npos) << writer;
  EXPECT_EQ(std::count(sealed.content.begin(), sealed.content.end(), '\n'), kWriters);
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"list.xml", "list.xml.hmac"}));
}

}  // namespace
}  // namespace velmora
