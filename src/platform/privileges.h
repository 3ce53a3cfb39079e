// SPDX-License-Identifier: Apache-2.0
#pragma once
// Privileges of the process token (SeBackupPrivilege, which saving registry keys needs).
#include <string_view>

#include "platform/result.h"

namespace velmora::platform {

class Privileges {
 public:
  virtual ~Privileges() = default;
  // Enables a privilege in the process token ("SeBackupPrivilege").
  virtual Status Enable(std::string_view privilegeName) = 0;
};

}  // namespace velmora::platform
