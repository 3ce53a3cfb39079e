#pragma once
// What both backends' change watchers must do: name each change of a watched directory's
// entries with its kind, say nothing of directories not watched, and end a wait at a Wake.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/change_watch.h"
#include "support/files.h"

namespace velmora::platform::testing {

// Waits until `want` has come, or nothing more comes for a few seconds; gives every
// change seen (path and kind) and whether an overflow was said.
inline std::pair<std::set<std::pair<std::string, ChangeKind>>, bool> ChangesUntil(
    ChangeWatcher& watcher, const std::set<std::pair<std::string, ChangeKind>>& want) {
  std::set<std::pair<std::string, ChangeKind>> seen;
  bool overflow = false;
  for (int round = 0; round < 50; ++round) {
    auto changes = watcher.Wait(std::chrono::milliseconds(100));
    EXPECT_TRUE(changes) << changes.error().message;
    if (!changes) break;
    overflow = overflow || changes->overflow;
    for (const WatchedChange& change : changes->changes) seen.emplace(change.path, change.kind);
    if (std::includes(seen.begin(), seen.end(), want.begin(), want.end())) break;
  }
  return {seen, overflow};
}

inline void ExpectEachChangeNamedWithItsKind() {
  const velmora::testing::TempDir dir;
  const std::string watched = (dir.path() / "watched" / "").string();
  const std::string other = (dir.path() / "other" / "").string();
  std::filesystem::create_directories(watched);
  std::filesystem::create_directories(other);
  velmora::testing::WriteBytes(watched + "kept", "1");
  velmora::testing::WriteBytes(watched + "gone", "1");
  velmora::testing::WriteBytes(watched + "old", "1");
  auto watcher = CreateChangeWatcher();
  ASSERT_TRUE(watcher) << watcher.error().message;
  ASSERT_TRUE((*watcher)->Watch(watched));
  ASSERT_TRUE((*watcher)->Watch(watched)) << "watching twice is watching once";

  velmora::testing::WriteBytes(watched + "new", "1");
  velmora::testing::WriteBytes(other + "unwatched", "1");
  { std::ofstream(watched + "kept", std::ios::app) << "more"; }
  std::filesystem::remove(watched + "gone");
  std::filesystem::rename(watched + "old", watched + "renamed");
  const std::set<std::pair<std::string, ChangeKind>> want = {
      {watched + "new", ChangeKind::Named},     {watched + "kept", ChangeKind::Written},
      {watched + "gone", ChangeKind::Named},    {watched + "old", ChangeKind::Named},
      {watched + "renamed", ChangeKind::Named},
  };
  const auto [seen, overflow] = ChangesUntil(**watcher, want);
  EXPECT_FALSE(overflow);
  for (const auto& change : want) EXPECT_TRUE(seen.contains(change)) << change.first;
  for (const auto& [path, kind] : seen) EXPECT_TRUE(path.starts_with(watched)) << path;
}

inline void ExpectAWakeEndsTheWait() {
  auto watcher = CreateChangeWatcher();
  ASSERT_TRUE(watcher) << watcher.error().message;
  const auto start = std::chrono::steady_clock::now();
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (*watcher)->Wake();
  });
  const auto changes = (*watcher)->Wait(std::chrono::minutes(2));
  waker.join();
  ASSERT_TRUE(changes) << changes.error().message;
  EXPECT_TRUE(changes->changes.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1)) << "the wait ran to its end";
}

}  // namespace velmora::platform::testing
