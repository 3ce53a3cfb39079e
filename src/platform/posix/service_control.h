// SPDX-License-Identifier: Apache-2.0
#pragma once
// The Service Control Manager emulated over the registry and the state records of
// service_state.h.
#include "platform/service_control.h"

namespace velmora::platform::posix {

class PosixServiceControl final : public ServiceControl {
 public:
  // Writes the service key as Windows does for an own-process service running as
  // LocalSystem: Type, Start, ErrorControl, ImagePath, DisplayName, ObjectName.
  Status Install(const ServiceConfig& config) override;
  Status Uninstall(std::string_view name) override;
  std::expected<ServiceState, ServiceQueryError> QueryState(std::string_view name) override;
};

}  // namespace velmora::platform::posix
