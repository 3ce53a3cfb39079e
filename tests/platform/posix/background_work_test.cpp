// SPDX-License-Identifier: Apache-2.0
// BackgroundWork on Linux: the calling thread's nice value and I/O class, read back by
// the thread itself, inside and after the scope; other threads keep theirs. Each case
// runs on a thread of its own, so the test program's threads keep their priority.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "platform/background_work.h"
#include "support/thread_levels.h"

namespace velmora::platform {
namespace {

using Levels = testing::ThreadLevels;
using testing::kIdleIoPriority;
using testing::LevelsOfThread;
using testing::MyThreadLevels;

// Sets this thread's levels; raising the nice value is allowed to anyone.
void SetMyLevels(const Levels& levels) {
  ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), levels.nice), 0) << errno;
  ASSERT_EQ(::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, ::gettid(), levels.ioPriority), 0) << errno;
}

template <class Body>
void OnFreshThread(Body body) {
  std::thread(body).join();
}

// Whether the calling thread may lower its nice value again, which the restore needs. The
// trial runs on a thread of its own, which inherits the caller's nice value and
// capabilities, so the caller's nice value stays as it is either way.
bool MayLowerNice() {
  bool may = false;
  OnFreshThread([&may] {
    const int nice = MyThreadLevels().nice;
    if (nice == PRIO_MAX - 1) {
      may = true;  // nothing a scope would need to undo
      return;
    }
    may = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice + 1) == 0 &&
          ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) == 0;
  });
  return may;
}

// Drops CAP_SYS_NICE from this thread's effective capabilities (Linux keeps them per thread).
bool DropMyNiceCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
  return ::syscall(SYS_capset, &header, data) == 0;
}

struct Start {
  const char* what;
  Levels levels;
  int loweredNice;
};

TEST(PosixBackgroundWork, LowersTheThreadInsideTheScopeAndRestoresItsLevelsAfter) {
  const Start starts[] = {
      {"nice 0, I/O class from the nice value", {0, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_NONE, 0)}, 10},
      {"nice 5, best effort level 2", {5, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 2)}, 15},
      {"nice 15: lowered only to 19", {15, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 7)}, 19},
      {"nice 19 already", {19, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 0)}, 19},
  };
  bool restoreUnchecked = false;
  for (const Start& start : starts) {
    SCOPED_TRACE(start.what);
    std::optional<Levels> before, inside, after;
    bool mayRestoreNice = true;
    OnFreshThread([&] {
      SetMyLevels(start.levels);
      before = MyThreadLevels();  // the kernel may report a class taken from the nice value
      mayRestoreNice = MayLowerNice();
      {
        const BackgroundWork background;
        EXPECT_TRUE(background.Entered()) << background.Entered().error().message;
        inside = MyThreadLevels();
      }
      after = MyThreadLevels();
    });
    ASSERT_TRUE(before && inside && after);
    EXPECT_EQ(before->nice, start.levels.nice);
    EXPECT_EQ(*inside, (Levels{start.loweredNice, kIdleIoPriority}));
    EXPECT_EQ(after->ioPriority, before->ioPriority);
    if (mayRestoreNice)
      EXPECT_EQ(*after, *before);
    else
      restoreUnchecked = true;
  }
  if (restoreUnchecked) GTEST_SKIP() << "this process may not lower a nice value again (no CAP_SYS_NICE)";
}

TEST(PosixBackgroundWork, OtherThreadsKeepTheirPriority) {
  const Levels mine = MyThreadLevels();
  const pid_t me = ::gettid();
  std::optional<Levels> seenInside;
  OnFreshThread([&] {
    const BackgroundWork background;
    ASSERT_TRUE(background.Entered()) << background.Entered().error().message;
    ASSERT_EQ(MyThreadLevels().ioPriority, kIdleIoPriority);
    seenInside = LevelsOfThread(me);
  });
  ASSERT_TRUE(seenInside);
  EXPECT_EQ(*seenInside, mine);
  EXPECT_EQ(MyThreadLevels(), mine);
}

TEST(PosixBackgroundWork, AnInnerScopeLowersNothingFurtherAndLeavesTheOuterInForce) {
  std::optional<Levels> before, inner, betweenScopes, after;
  bool mayRestoreNice = true;
  OnFreshThread([&] {
    SetMyLevels({0, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 4)});
    before = MyThreadLevels();
    mayRestoreNice = MayLowerNice();
    {
      const BackgroundWork outer;
      {
        const BackgroundWork nested;
        EXPECT_TRUE(nested.Entered());
        inner = MyThreadLevels();
      }
      betweenScopes = MyThreadLevels();
    }
    after = MyThreadLevels();
  });
  ASSERT_TRUE(before && inner && betweenScopes && after);
  EXPECT_EQ(*inner, (Levels{10, kIdleIoPriority}));
  EXPECT_EQ(*betweenScopes, *inner);
  if (!mayRestoreNice) GTEST_SKIP() << "this process may not lower a nice value again (no CAP_SYS_NICE)";
  EXPECT_EQ(*after, *before);
}

// A worker started inside the scope inherits background mode on Linux; its own scope must
// not take it further down.
TEST(PosixBackgroundWork, AWorkerStartedInsideTheScopeStaysAtTheSameLevels) {
  std::optional<Levels> starter, workerInherited, workerInside;
  OnFreshThread([&] {
    SetMyLevels({0, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 4)});
    const BackgroundWork background;
    starter = MyThreadLevels();
    OnFreshThread([&] {
      workerInherited = MyThreadLevels();
      const BackgroundWork own;
      EXPECT_TRUE(own.Entered()) << own.Entered().error().message;
      workerInside = MyThreadLevels();
    });
  });
  ASSERT_TRUE(starter && workerInherited && workerInside);
  EXPECT_EQ(*starter, (Levels{10, kIdleIoPriority}));
  EXPECT_EQ(*workerInherited, *starter);
  EXPECT_EQ(*workerInside, *starter);
}

// Without CAP_SYS_NICE the nice value cannot come back down: the thread stays lowered, as
// the header says, while its I/O class returns.
TEST(PosixBackgroundWork, WithoutTheNiceCapabilityOnlyTheIoClassComesBack) {
  std::optional<Levels> before, after;
  bool dropped = false, mayRestoreNice = true;
  OnFreshThread([&] {
    SetMyLevels({0, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 4)});
    dropped = DropMyNiceCapability();
    mayRestoreNice = MayLowerNice();
    before = MyThreadLevels();
    {
      const BackgroundWork background;
      EXPECT_TRUE(background.Entered()) << background.Entered().error().message;
    }
    after = MyThreadLevels();
  });
  ASSERT_TRUE(dropped);
  if (mayRestoreNice) GTEST_SKIP() << "RLIMIT_NICE lets this process lower its nice value without CAP_SYS_NICE";
  ASSERT_TRUE(before && after);
  EXPECT_EQ(*after, (Levels{10, before->ioPriority}));
}

}  // namespace
}  // namespace velmora::platform
