// SPDX-License-Identifier: Apache-2.0
// The two Linux watchers, fanotify and inotify: the cases both backends share, a watched
// directory that goes away, which is a loss of track, never silence, the emulated
// registry's keys through their hive files, and (fanotify) the writer of a change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../change_watch_cases.h"
#include "platform/platform.h"
#include "platform/posix/change_watch.h"
#include "temp_system_root.h"

namespace velmora::platform {
namespace {

struct Backend {
  const char* name;
  testing::MakeWatcher make;
};

class PosixChangeWatch : public posix::TempSystemRoot, public ::testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override {
    posix::TempSystemRoot::SetUp();
    // fanotify needs CAP_SYS_ADMIN: without it the backend watches with inotify.
    if (auto probe = GetParam().make(); !probe) GTEST_SKIP() << GetParam().name << ": " << probe.error().message;
  }
};

TEST_P(PosixChangeWatch, EachChangeIsNamedWithItsKind) { testing::ExpectEachChangeNamedWithItsKind(GetParam().make); }

TEST_P(PosixChangeWatch, AWakeEndsTheWait) { testing::ExpectAWakeEndsTheWait(GetParam().make); }

// A change of the hive may have changed any key in it, and says no more than that.
TEST_P(PosixChangeWatch, AChangedKeyIsNamed) {
  const auto platform = CreatePlatform();
  testing::ExpectAChangedKeyIsNamed(*platform->registry, "SOFTWARE\\VelmoraWatchTest", GetParam().make);
}

TEST_P(PosixChangeWatch, AWatchedDirectoryRemovedIsAnOverflowThatNamesIt) {
  const velmora::testing::TempDir dir;
  const std::string watched = dir.Prefix() + "watched/";
  std::filesystem::create_directories(watched);
  auto watcher = GetParam().make();
  ASSERT_TRUE(watcher) << watcher.error().message;
  ASSERT_TRUE((*watcher)->Watch(watched));
  std::filesystem::remove(watched);
  bool overflow = false;
  std::string reason;
  for (int round = 0; round < 50 && !overflow; ++round) {
    auto changes = (*watcher)->Wait(std::chrono::milliseconds(100));
    ASSERT_TRUE(changes) << changes.error().message;
    overflow = changes->overflow;
    reason = changes->overflowReason;
  }
  EXPECT_TRUE(overflow);
  EXPECT_NE(reason.find(watched), std::string::npos) << reason;
  EXPECT_FALSE((*watcher)->Watch(dir.Prefix() + "absent/")) << "a missing directory cannot be watched";
}

// fanotify names the process behind a change (here this test: its pid, the name the
// system gives it and its user); inotify names none.
TEST_P(PosixChangeWatch, TheWriterIsNamedWhereTheSystemSaysIt) {
  const velmora::testing::TempDir dir;
  const std::string watched = dir.Prefix();
  auto watcher = GetParam().make();
  ASSERT_TRUE(watcher) << watcher.error().message;
  ASSERT_TRUE((*watcher)->Watch(watched));
  velmora::testing::WriteBytes(watched + "written", "1");
  const auto [seen, overflow] = testing::ChangesUntil(**watcher, {{watched + "written", ChangeKind::Written}});
  ASSERT_TRUE(seen.contains({watched + "written", ChangeKind::Written}));
  // The writer of the same change, read again.
  velmora::testing::WriteBytes(watched + "written", "2");
  std::optional<ChangeWriter> writer;
  for (int round = 0; round < 50 && !writer; ++round) {
    auto changes = (*watcher)->Wait(std::chrono::milliseconds(100));
    ASSERT_TRUE(changes) << changes.error().message;
    for (const WatchedChange& change : changes->changes)
      if (change.path == watched + "written") writer = change.writer.value_or(ChangeWriter{});
  }
  ASSERT_TRUE(writer) << "the write was not seen";
  if (std::string(GetParam().name) == "inotify") {
    EXPECT_EQ(*writer, ChangeWriter{}) << "inotify names no writer";
    return;
  }
  std::string command;
  std::getline(std::ifstream("/proc/self/comm"), command);
  EXPECT_EQ(*writer, (ChangeWriter{::getpid(), command, ::getuid()}));
}

INSTANTIATE_TEST_SUITE_P(Watchers, PosixChangeWatch,
                         ::testing::Values(Backend{"fanotify", posix::CreateFanotifyWatcher},
                                           Backend{"inotify", posix::CreateInotifyWatcher}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::platform
