// SPDX-License-Identifier: Apache-2.0
// BackgroundWork on Win32. Windows tells whether a thread is in background mode only
// through the errors of a second BEGIN (already in it) or an END (not in it), so those are
// the proof. Wine 8 refuses background mode altogether (ERROR_INVALID_PARAMETER): there the
// test checks that the refusal comes back as a value and the thread keeps its priority.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "platform/background_work.h"
#include "test_support.h"

namespace velmora::platform {
namespace {

constexpr DWORD kAlreadyInBackground = 400;  // ERROR_THREAD_MODE_ALREADY_BACKGROUND
constexpr DWORD kNotInBackground = 401;      // ERROR_THREAD_MODE_NOT_BACKGROUND

// The error SetThreadPriority gives for `mode` on this thread, 0 when it succeeds.
DWORD ModeChangeError(int mode) {
  return SetThreadPriority(GetCurrentThread(), mode) ? 0 : GetLastError();
}

TEST(Win32BackgroundWork, EntersBackgroundModeForTheScopeOrReportsTheRefusal) {
  // A thread of its own, so that a fault cannot leave the test program's thread lowered.
  std::thread([] {
    const int before = GetThreadPriority(GetCurrentThread());
    bool entered = false;
    {
      const BackgroundWork background;
      entered = background.Entered().has_value();
      if (!entered) {
        ASSERT_TRUE(win32::testing::RunningUnderWine()) << background.Entered().error().message;
        EXPECT_EQ(background.Entered().error().code, static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
        EXPECT_NE(background.Entered().error().message.find("background mode"), std::string::npos);
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), before);
      } else {
        EXPECT_EQ(ModeChangeError(THREAD_MODE_BACKGROUND_BEGIN), kAlreadyInBackground);
        {
          const BackgroundWork nested;
          EXPECT_TRUE(nested.Entered()) << nested.Entered().error().message;
        }
        // The inner scope left background mode to the outer one.
        EXPECT_EQ(ModeChangeError(THREAD_MODE_BACKGROUND_BEGIN), kAlreadyInBackground);
      }
    }
    if (entered) {
      EXPECT_EQ(ModeChangeError(THREAD_MODE_BACKGROUND_END), kNotInBackground);
    }
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), before);
  }).join();
}

}  // namespace
}  // namespace velmora::platform
