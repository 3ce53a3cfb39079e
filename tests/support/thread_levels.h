// SPDX-License-Identifier: Apache-2.0
#pragma once
// A thread's scheduling levels on Linux: its nice value and I/O priority, read by thread
// id, for tests of work at background priority.
#include <gtest/gtest.h>
#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

namespace velmora::testing {

inline constexpr int kIdleIoPriority = IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0);

struct ThreadLevels {
  int nice = 0;
  int ioPriority = 0;
  bool operator==(const ThreadLevels&) const = default;
};

inline void PrintTo(const ThreadLevels& levels, std::ostream* out) {
  *out << "nice " << levels.nice << ", I/O class " << IOPRIO_PRIO_CLASS(levels.ioPriority) << " level "
       << IOPRIO_PRIO_DATA(levels.ioPriority);
}

inline ThreadLevels LevelsOfThread(pid_t tid) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  EXPECT_EQ(errno, 0);
  const long io = ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, tid);
  EXPECT_NE(io, -1) << "ioprio_get: errno " << errno;
  return {nice, static_cast<int>(io)};
}

inline ThreadLevels MyThreadLevels() { return LevelsOfThread(::gettid()); }

}  // namespace velmora::testing
