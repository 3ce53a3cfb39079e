// SPDX-License-Identifier: Apache-2.0
#pragma once
// Background priority for the calling thread, so that work the machine can wait for (a
// verification) yields the processor and the disk to the work that the machine is for.
#include <memory>

#include "platform/result.h"

namespace velmora::platform {

// Puts the calling thread into background mode while the object lives and gives it its
// earlier priority back when the object goes; make and destroy it on the same thread.
// Windows: THREAD_MODE_BACKGROUND_BEGIN and _END, which lower CPU, I/O and memory
// priority (Wine 8 refuses them: Entered() says so). Linux: the thread's nice value 10
// above what it was (at most 19) and the idle I/O class, the old nice value and I/O class
// restored at the end. Bringing the nice value back down needs CAP_SYS_NICE (or an
// RLIMIT_NICE that allows it): without it, as in a service not run as root, the thread
// keeps the higher nice value until it ends, and only its I/O class comes back. A thread
// already in background mode is left as it is: inside another scope, or on Linux in the
// idle I/O class. Threads started inside a scope inherit background mode on Linux, not on
// Windows, so each worker enters a scope of its own, which on Linux then changes nothing.
class BackgroundWork {
 public:
  BackgroundWork();
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Nothing when the thread runs in background mode (already, or by this object); else
  // what the OS refused. The caller may go on: the thread keeps whatever lowering the OS
  // allowed (restored at the end as above), else the priority it had.
  const Status& Entered() const { return entered_; }

 private:
  struct Saved;  // what the backend restores
  std::unique_ptr<Saved> saved_;
  Status entered_;
};

}  // namespace velmora::platform
