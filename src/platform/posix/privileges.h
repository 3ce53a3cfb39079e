// SPDX-License-Identifier: Apache-2.0
#pragma once
// Token privileges emulated as a process-wide set: a privilege counts as enabled once
// this process enabled it, and stays enabled for the life of the process.
#include <string_view>

#include "platform/privileges.h"

namespace velmora::platform::posix {

class PosixPrivileges final : public Privileges {
 public:
  // Known names: SeBackupPrivilege, SeRestorePrivilege; others fail with 1313.
  Status Enable(std::string_view privilegeName) override;
};

bool PrivilegeEnabled(std::string_view privilegeName);

}  // namespace velmora::platform::posix
