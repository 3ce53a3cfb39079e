// SPDX-License-Identifier: Apache-2.0
#include "platform/host_name.h"

#include <windows.h>

namespace velmora::platform {

// Asks for the DNS host name twice, first for the buffer size and then for the text; failure gives
// an empty string.
std::string HostName() {
  DWORD size = 0;
  GetComputerNameExA(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return {};
  std::string name(size, '\0');
  if (!GetComputerNameExA(ComputerNameDnsHostname, name.data(), &size)) return {};
  // The first size counts the terminating null and the second does not: "pc1" gives 4, then 3.
  name.resize(size);
  return name;
}

}  // namespace velmora::platform
