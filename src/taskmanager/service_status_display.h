#pragma once
// The main window's service status line, refreshed by its 2000 ms timer.
#include <optional>
#include <string>
#include <string_view>

#include "platform/service_control.h"

namespace velmora::taskmanager {

inline constexpr std::string_view kInitialServiceStatus = "Service status: get data";
inline constexpr int kStatusIntervalMs = 2000;

// One timer tick: asks the service manager for the state of VLService (every handle the
// query opens is closed again) and gives the new line, or nullopt to keep the old one.
std::optional<std::string> Timer1Timer(platform::ServiceControl& services);

}  // namespace velmora::taskmanager
