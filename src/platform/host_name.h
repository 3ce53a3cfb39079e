// SPDX-License-Identifier: Apache-2.0
#pragma once
// The name this machine goes by on the network, for records that a collector gathers
// from many machines.
#include <string>

namespace velmora::platform {

// POSIX: gethostname; Windows: the DNS host name (GetComputerNameExA). Empty when the
// system gives none.
std::string HostName();

}  // namespace velmora::platform
