// SPDX-License-Identifier: Apache-2.0
// The ReadDirectoryChangesW watcher on its completion port: the cases both backends share.
#include <gtest/gtest.h>

#include "../change_watch_cases.h"
#include "platform/platform.h"

namespace velmora::platform {
namespace {

TEST(Win32ChangeWatch, EachChangeIsNamedWithItsKind) { testing::ExpectEachChangeNamedWithItsKind(); }

TEST(Win32ChangeWatch, AWakeEndsTheWait) { testing::ExpectAWakeEndsTheWait(); }

TEST(Win32ChangeWatch, AChangedKeyIsNamed) {
  const auto platform = CreatePlatform();
  testing::ExpectAChangedKeyIsNamed(*platform->registry, "Software\\VelmoraWatchTest");
}

TEST(Win32ChangeWatch, AMissingDirectoryCannotBeWatched) {
  const velmora::testing::TempDir dir;
  auto watcher = CreateChangeWatcher();
  ASSERT_TRUE(watcher) << watcher.error().message;
  const auto refused = (*watcher)->Watch(dir.Prefix() + "absent\\");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("absent"), std::string::npos) << refused.error().message;
}

}  // namespace
}  // namespace velmora::platform
