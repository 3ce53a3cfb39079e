// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/posix/clock.h"
#include "platform/posix/event_log.h"
#include "platform/posix/privileges.h"
#include "platform/posix/registry.h"
#include "platform/posix/service_control.h"
#include "platform/posix/service_host.h"

namespace velmora::platform {

namespace {

// The least a thread's heap grows by, and keeps when it shrinks. Each growth changes the
// process's memory map, and every page fault of every thread waits until that is done:
// with glibc's default of 128 KiB, fifteen hashing workers making their results over
// 100,000 small files grew their heaps some 200 times and their page faults waited on
// each other's growths. Room in the map costs no memory until it is written.
constexpr int kHeapStepBytes = 16 << 20;

}  // namespace

std::unique_ptr<Platform> CreatePlatform() {
#ifdef __GLIBC__
  ::mallopt(M_TOP_PAD, kHeapStepBytes);
#endif
  auto platform = std::make_unique<Platform>();
  platform->registry = std::make_unique<posix::PosixRegistry>();
  platform->eventLog = std::make_unique<posix::PosixEventLog>();
  platform->services = std::make_unique<posix::PosixServiceControl>();
  platform->serviceHost = std::make_unique<posix::PosixServiceHost>();
  platform->privileges = std::make_unique<posix::PosixPrivileges>();
  platform->clock = std::make_unique<posix::PosixClock>();
  return platform;
}

}  // namespace velmora::platform
