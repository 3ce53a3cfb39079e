// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one-line state of the service that the status displays show, from an SCM query.
#include <expected>
#include <optional>
#include <string>

#include "platform/service_control.h"

namespace velmora {

// The name under which the service is installed, runs and reports.
inline constexpr const char* kServiceName = "VLService";

// "Service status: ..." for the query's outcome; nullopt where the display keeps the text
// it had (another open error, a failed status query, a pause or continue state).
std::optional<std::string> ServiceStatusText(
    const std::expected<platform::ServiceState, platform::ServiceQueryError>& query);

}  // namespace velmora
