// SPDX-License-Identifier: Apache-2.0
#pragma once
// The main window's service status line, refreshed by its 2000 ms timer.
#include <optional>
#include <string>
#include <string_view>

#include "platform/service_control.h"

namespace velmora::taskmanager {

inline constexpr std::string_view kInitialServiceStatus = "Service status: get data";
inline constexpr int kStatusIntervalMs = 2000;

// Asks the service manager for the state of VLService (every handle the query opens is
// closed again) and gives the new status line, or nullopt to keep the old one. Each
// window's Timer1Timer shows what this gives.
std::optional<std::string> QueryServiceStatusLine(platform::ServiceControl& services);

}  // namespace velmora::taskmanager
