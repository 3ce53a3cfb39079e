// SPDX-License-Identifier: Apache-2.0
// BackgroundWork on Linux: a higher nice value and the idle I/O class for one thread.
// Linux applies setpriority and ioprio_set with a thread id to that thread alone.
#include "platform/background_work.h"

#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/errors.h"

namespace velmora::platform {
namespace {

// The kernel clamps a nice value beyond 19 to 19.
constexpr int kNiceStep = 10;
constexpr int kIdleIoPriority = IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0);

std::string ThreadName(pid_t tid) { return "thread " + std::to_string(tid); }

Result<int> NiceValue(pid_t tid) {
  errno = 0;  // -1 is also a valid nice value
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (nice == -1 && errno != 0) return std::unexpected(posix::ErrnoError(errno, "cannot read the nice value of", ThreadName(tid)));
  return nice;
}

bool SetNiceValue(pid_t tid, int nice) { return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0; }

Result<int> IoPriority(pid_t tid) {
  const long priority = ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, tid);
  if (priority == -1) return std::unexpected(posix::ErrnoError(errno, "cannot read the I/O priority of", ThreadName(tid)));
  return static_cast<int>(priority);
}

bool SetIoPriority(pid_t tid, int priority) { return ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, tid, priority) == 0; }

}  // namespace

struct BackgroundWork::Saved {
  pid_t tid = 0;
  int nice = 0;
  int ioPriority = 0;
  bool niceLowered = false;
  bool ioLowered = false;
};

BackgroundWork::BackgroundWork() {
  const pid_t tid = ::gettid();
  const auto ioPriority = IoPriority(tid);
  if (!ioPriority) {
    entered_ = std::unexpected(ioPriority.error());
    return;
  }
  // The idle class marks background mode, whether an outer scope set it or the thread
  // inherited it from the one that started it: lowering the nice value again would take
  // the thread twice as far down.
  if (IOPRIO_PRIO_CLASS(*ioPriority) == IOPRIO_CLASS_IDLE) return;
  const auto nice = NiceValue(tid);
  if (!nice) {
    entered_ = std::unexpected(nice.error());
    return;
  }
  auto saved = std::make_unique<Saved>(Saved{.tid = tid, .nice = *nice, .ioPriority = *ioPriority});
  saved->niceLowered = SetNiceValue(tid, *nice + kNiceStep);
  if (!saved->niceLowered) entered_ = std::unexpected(posix::ErrnoError(errno, "cannot raise the nice value of", ThreadName(tid)));
  saved->ioLowered = SetIoPriority(tid, kIdleIoPriority);
  if (!saved->ioLowered && entered_)
    entered_ = std::unexpected(posix::ErrnoError(errno, "cannot set the idle I/O class of", ThreadName(tid)));
  if (saved->niceLowered || saved->ioLowered) saved_ = std::move(saved);
}

BackgroundWork::~BackgroundWork() {
  if (!saved_) return;
  // Nothing to report from here: a nice value the process may not bring back down stays
  // as it is, which the header promises.
  if (saved_->ioLowered) SetIoPriority(saved_->tid, saved_->ioPriority);
  if (saved_->niceLowered) SetNiceValue(saved_->tid, saved_->nice);
}

}  // namespace velmora::platform
