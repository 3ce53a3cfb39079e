// SPDX-License-Identifier: Apache-2.0
#pragma once
// What both backends' change watchers must do: name each change of a watched directory's
// entries with its kind, say nothing of directories not watched, name a watched registry
// key that changed (also one that did not exist when watched), and end a wait at a Wake.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/change_watch.h"
#include "platform/registry.h"
#include "support/files.h"

namespace velmora::platform::testing {

// How a case gets its watcher: the backend's choice, or (POSIX) one of its two watchers.
using MakeWatcher = Result<std::unique_ptr<ChangeWatcher>> (*)();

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

inline void ExpectEachChangeNamedWithItsKind(MakeWatcher make = CreateChangeWatcher) {
  const velmora::testing::TempDir dir;
  const std::string watched = (dir.path() / "watched" / "").string();
  const std::string other = (dir.path() / "other" / "").string();
  std::filesystem::create_directories(watched);
  std::filesystem::create_directories(other);
  velmora::testing::WriteBytes(watched + "kept", "1");
  velmora::testing::WriteBytes(watched + "gone", "1");
  velmora::testing::WriteBytes(watched + "old", "1");
  auto watcher = make();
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

// Gives the kind of change each of `keys` came with (the last one seen), waiting until
// every one has come or nothing more comes for a few seconds.
inline std::map<std::string, ChangeKind> KeyChangesUntil(ChangeWatcher& watcher, const std::set<std::string>& keys) {
  std::map<std::string, ChangeKind> seen;
  for (int round = 0; round < 50 && seen.size() < keys.size(); ++round) {
    auto changes = watcher.Wait(std::chrono::milliseconds(100));
    EXPECT_TRUE(changes) << changes.error().message;
    if (!changes) break;
    for (const WatchedChange& change : changes->changes)
      if (keys.contains(change.path)) seen[change.path] = change.kind;
  }
  return seen;
}

// `sub` is a key of the test's own below HKEY_CURRENT_USER, absent at the start.
inline void ExpectAChangedKeyIsNamed(Registry& registry, const std::string& sub,
                                     MakeWatcher make = CreateChangeWatcher) {
  const std::string present = sub + "\\Present", absent = sub + "\\Absent";
  auto made = registry.Open(RootKey::CurrentUser, present, RegAccess::AllAccess, true);
  ASSERT_TRUE(made) << made.error().message;
  auto watcher = make();
  ASSERT_TRUE(watcher) << watcher.error().message;
  ASSERT_TRUE((*watcher)->WatchKey(RootKey::CurrentUser, present));
  ASSERT_TRUE((*watcher)->WatchKey(RootKey::CurrentUser, present)) << "watching twice is watching once";
  ASSERT_TRUE((*watcher)->WatchKey(RootKey::CurrentUser, absent));
  const std::string presentName = FullKeyName(RootKey::CurrentUser, present);
  const std::string absentName = FullKeyName(RootKey::CurrentUser, absent);

  ASSERT_TRUE((*made)->WriteString("setting", "changed"));
  const auto first = KeyChangesUntil(**watcher, {presentName});
  ASSERT_TRUE(first.contains(presentName)) << "a value set under a watched key";
  auto created = registry.Open(RootKey::CurrentUser, absent, RegAccess::AllAccess, true);
  ASSERT_TRUE(created) << created.error().message;
  ASSERT_TRUE((*created)->WriteString("setting", "new"));
  const auto second = KeyChangesUntil(**watcher, {absentName});
  EXPECT_TRUE(second.contains(absentName)) << "a watched key that appeared";
  // Once it exists, it is watched itself.
  ASSERT_TRUE((*created)->WriteString("setting", "newer"));
  const auto third = KeyChangesUntil(**watcher, {absentName});
  EXPECT_TRUE(third.contains(absentName)) << "a value set under a watched key that appeared";
  (void)registry.DeleteKey(RootKey::CurrentUser, sub);
}

inline void ExpectAWakeEndsTheWait(MakeWatcher make = CreateChangeWatcher) {
  auto watcher = make();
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
