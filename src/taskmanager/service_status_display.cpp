// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/service_status_display.h"

#include "shared/service_status.h"

namespace velmora::taskmanager {

std::optional<std::string> QueryServiceStatusLine(platform::ServiceControl& services) {
  return ServiceStatusText(services.QueryState(kServiceName));
}

}  // namespace velmora::taskmanager
