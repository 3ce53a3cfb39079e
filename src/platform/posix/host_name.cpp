// SPDX-License-Identifier: Apache-2.0
#include "platform/host_name.h"

#include <limits.h>
#include <unistd.h>

namespace velmora::platform {

std::string HostName() {
  // A name of the maximum length may come without its terminating NUL.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, HOST_NAME_MAX) != 0) return {};
  return name;
}

}  // namespace velmora::platform
