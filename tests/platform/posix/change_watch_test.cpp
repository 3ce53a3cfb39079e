// The inotify watcher: the cases both backends share, and a watched directory that goes
// away, which is a loss of track, never silence.
#include <gtest/gtest.h>

#include <filesystem>

#include "../change_watch_cases.h"
#include "platform/platform.h"
#include "temp_system_root.h"

namespace velmora::platform {
namespace {

TEST(PosixChangeWatch, EachChangeIsNamedWithItsKind) { testing::ExpectEachChangeNamedWithItsKind(); }

TEST(PosixChangeWatch, AWakeEndsTheWait) { testing::ExpectAWakeEndsTheWait(); }

// The emulated registry is watched through its hive files: a change of the hive may have
// changed any key in it, and says no more than that.
class PosixKeyWatch : public posix::TempSystemRoot {};

TEST_F(PosixKeyWatch, AChangedKeyIsNamed) {
  const auto platform = CreatePlatform();
  testing::ExpectAChangedKeyIsNamed(*platform->registry, "SOFTWARE\\VelmoraWatchTest");
}

TEST(PosixChangeWatch, AWatchedDirectoryRemovedIsAnOverflowThatNamesIt) {
  const velmora::testing::TempDir dir;
  const std::string watched = dir.Prefix() + "watched/";
  std::filesystem::create_directories(watched);
  auto watcher = CreateChangeWatcher();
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

}  // namespace
}  // namespace velmora::platform
