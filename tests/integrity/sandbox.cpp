// SPDX-License-Identifier: Apache-2.0
#include "sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

#include "checksum/hash_manager.h"
#include "shared/seal.h"

namespace velmora::testing {

namespace fs = std::filesystem;

Sandbox::Sandbox() {
  for (const fs::path& dir : {Root(), Work(), Temp()}) fs::create_directories(dir);
  std::random_device random;
  // The key file ends in a newline that Key() leaves out.
  key_ = "integrity key " + std::to_string(random());
  WriteBytes(KeyFile(), key_ + "\n");
  ::chmod(KeyFile().c_str(), 0600);
}

ChildCommand Sandbox::Command(const std::string& program, std::vector<std::string> args) const {
  ChildCommand command;
  command.argv.push_back(program);
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.environment.Set("VELMORA_SYSTEM_ROOT", Root().string())
      .Set("VELMORA_SEAL_KEY_FILE", KeyFile())
      .Set("TMPDIR", Temp().string());
  command.directory = Work();
  return command;
}

ChildCommand Sandbox::Velmora(std::vector<std::string> args) const {
  return Command(VELMORA_CLI_PATH, std::move(args));
}

void Sandbox::MustRunVelmora(std::vector<std::string> args) const {
  // `args` is copied here, not moved, because the failure message below still needs it.
  const ChildCommand command = Velmora(args);
  const ChildExit exit = RunChild(command);
  std::string line;
  for (const std::string& arg : args) line += " " + arg;
  // A fatal assertion only leaves this function; the calling test goes on unless it checks for the
  // failure.
  ASSERT_EQ(exit.code, 0) << "velmora" << line << ": " << exit.Describe();
}

SealedPair ReadPair(const std::string& file, std::string_view key) {
  CHashManager hasher;
  SealedFile sealed = ReadSealedFile(hasher, file, key);
  // Braced initialisers run left to right, so Matches() is evaluated before the content is moved
  // out.
  SealedPair pair{sealed.Matches(), std::move(sealed.content), ""};
  // The first cause that applies is named; `problem` stays empty for a file that was read and
  // verifies.
  if (!sealed.fileRead) pair.problem = file + " is unreadable";
  else if (sealed.result == SealResult::Unreadable) pair.problem = "its seal " + SealFileName(file) + " is unreadable";
  else if (!pair.verifies) pair.problem = "its seal does not match its content (a torn pair)";
  return pair;
}

std::string SealOf(std::string_view content, std::string_view key) {
  CHashManager hasher;
  std::string seal;
  hasher.HmacBytes(content, key, seal);
  return seal;
}

void WriteGenuinePair(const std::string& file, std::string_view content, std::string_view key) {
  const auto replace = [](const std::string& path, std::string_view bytes) {
    // The temporary file lies beside its target, so the rename stays within one file system and
    // replaces it in one step.
    const std::string temp = path + ".test-restore";
    WriteBytes(temp, bytes);
    fs::rename(temp, path);
  };
  // Between these two renames the new content lies under the old seal, so a reader at that moment
  // can see a mismatch.
  replace(file, content);
  replace(SealFileName(file), SealOf(content, key));
}

namespace {

bool Expected(const TidyDirectory& tidy, const std::string& name) {
  if (tidy.names.contains(name)) return true;
  // ".lock" is five characters: "vl_tm.xml.lock" is expected only when "vl_tm.xml" is among the
  // names.
  return name.ends_with(".lock") && tidy.names.contains(name.substr(0, name.size() - 5));
}

}  // namespace

void AgeLeftovers(const TidyDirectory& tidy) {
  std::error_code error;
  const auto stale = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const fs::directory_entry& entry : fs::directory_iterator(tidy.dir, error)) {
    if (Expected(tidy, entry.path().filename().string())) continue;
    // A leftover directory has its contents aged too, at every depth, before its own time is set.
    if (entry.is_directory(error))
      for (const fs::directory_entry& inner : fs::recursive_directory_iterator(entry.path(), error))
        fs::last_write_time(inner.path(), stale, error);
    fs::last_write_time(entry.path(), stale, error);
  }
}

std::vector<std::string> Leftovers(const TidyDirectory& tidy) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(tidy.dir, error)) {
    const std::string name = entry.path().filename().string();
    // Only the top level is listed, so a leftover directory counts as one entry whatever it holds.
    if (!Expected(tidy, name)) names.push_back((tidy.dir / name).string());
  }
  return names;
}

void Findings::Add(const std::string& what, const std::string& detail) {
  std::lock_guard lock(mutex_);
  auto group = std::ranges::find(groups_, what, &Group::what);
  // Inserting may move the groups in memory, so the iterator is taken afresh from insert.
  if (group == groups_.end()) group = groups_.insert(groups_.end(), Group{what, 0, {}});
  ++group->count;
  // Ten failures of one kind give a count of 10 but keep just the first three details.
  if (group->examples.size() < 3) group->examples.push_back(detail);
}

bool Findings::Empty() const {
  std::lock_guard lock(mutex_);
  return groups_.empty();
}

std::string Findings::Report(int runs) const {
  std::lock_guard lock(mutex_);
  std::string report;
  for (const Group& group : groups_) {
    // `count` is the number of Add calls, so "of N runs" holds when a run adds each kind at most
    // once.
    report += group.what + ": " + std::to_string(group.count) + " of " + std::to_string(runs) + " runs; e.g.";
    for (const std::string& example : group.examples) report += "\n    " + example;
    report += "\n";
  }
  return report;
}

}  // namespace velmora::testing
