#include "platform/platform.h"

#include "platform/posix/clock.h"
#include "platform/posix/event_log.h"
#include "platform/posix/privileges.h"
#include "platform/posix/registry.h"
#include "platform/posix/service_control.h"
#include "platform/posix/service_host.h"

namespace velmora::platform {

std::unique_ptr<Platform> CreatePlatform() {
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
