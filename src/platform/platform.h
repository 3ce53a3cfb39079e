// SPDX-License-Identifier: Apache-2.0
#pragma once
// One object that owns every OS service; each backend builds it in CreatePlatform().
// Code above this layer receives a Platform& and never includes an OS header.
#include <memory>

#include "platform/event_log.h"
#include "platform/registry.h"
#include "platform/service_control.h"
#include "platform/clock.h"
#include "platform/privileges.h"

namespace velmora::platform {

struct Platform {
  std::unique_ptr<Registry> registry;
  std::unique_ptr<EventLog> eventLog;
  std::unique_ptr<ServiceControl> services;
  std::unique_ptr<ServiceHost> serviceHost;
  std::unique_ptr<Privileges> privileges;
  std::unique_ptr<Clock> clock;
};

// The backend chosen at configure time: Win32 or the POSIX emulation.
std::unique_ptr<Platform> CreatePlatform();

}  // namespace velmora::platform
