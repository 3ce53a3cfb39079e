// SPDX-License-Identifier: Apache-2.0
#pragma once
// What every crash and race test stands on: a private machine for the real binaries
// (system root, working directory, TMPDIR, a 0600 key file), the sealed pair F + F.hmac
// as the service reads it, the leftovers a writer may not leave, and a tally of what
// went wrong that names the runs.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"
#include "support/files.h"
#include "support/wait.h"

namespace velmora::testing {

class Sandbox {
 public:
  Sandbox();

  const std::filesystem::path& Dir() const { return dir_.path(); }
  std::filesystem::path Root() const { return Dir() / "root"; }
  std::filesystem::path Work() const { return Dir() / "work"; }
  std::filesystem::path Temp() const { return Dir() / "tmp"; }
  std::filesystem::path Registry() const { return Root() / "registry"; }
  std::string KeyFile() const { return (Dir() / "seal.key").string(); }
  std::string Key() const { return key_; }

  // `program args...` in Work() with VELMORA_SYSTEM_ROOT, VELMORA_SEAL_KEY_FILE and
  // TMPDIR pointing into the sandbox.
  ChildCommand Command(const std::string& program, std::vector<std::string> args) const;
  ChildCommand Velmora(std::vector<std::string> args) const;
  // Runs velmora to its end; a non-zero exit fails the test.
  void MustRunVelmora(std::vector<std::string> args) const;

 private:
  TempDir dir_;
  std::string key_;
};

// F and F.hmac as the service's tick reads them: the bytes of F and whether the seal
// computed over exactly those bytes is the one in F.hmac.
struct SealedPair {
  bool verifies = false;
  std::string content;
  std::string problem;  // why it does not verify
};
SealedPair ReadPair(const std::string& file, std::string_view key);

// Writes F and a seal that verifies over it (each file replaced by rename), as a
// correct writer leaves them: the way a test puts a lane back after a torn pair.
void WriteGenuinePair(const std::string& file, std::string_view content, std::string_view key);

// The seal text of `content`, as F.hmac holds it.
std::string SealOf(std::string_view content, std::string_view key);

// A directory that may hold only `names` once a writer has run, and NAME.lock beside
// any of them (a writer's advisory lock file may stay).
struct TidyDirectory {
  std::filesystem::path dir;
  std::set<std::string> names;
};

// Sets the modification time of everything in the directory that is not an expected
// name back by two hours: whatever a killed run left is then stale for the next writer.
void AgeLeftovers(const TidyDirectory& tidy);
// Entries of the directory beyond the expected names and their .lock files.
std::vector<std::string> Leftovers(const TidyDirectory& tidy);

// The failures of many runs, grouped by what broke, each group with its count and the
// first runs that showed it. Safe to use from several threads.
class Findings {
 public:
  void Add(const std::string& what, const std::string& detail);
  bool Empty() const;
  // One line per kind of failure: "<what>: N of <runs> runs; e.g. <detail>; <detail>".
  std::string Report(int runs) const;

 private:
  struct Group {
    std::string what;
    int count = 0;
    std::vector<std::string> examples;
  };
  mutable std::mutex mutex_;
  std::vector<Group> groups_;
};

}  // namespace velmora::testing
