// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/privileges.h"

#include <atomic>
#include <string>

#include "platform/posix/errors.h"

namespace velmora::platform::posix {
namespace {

// Keeps one process-wide atomic flag for each privilege name it knows. Enable and PrivilegeEnabled
// both look the flag up through Find, so the set and the query agree on the names, which compare
// exactly, case included. Nothing here clears a flag again.
struct KnownPrivilege {
  std::string_view name;
  std::atomic<bool>* enabled;
};

std::atomic<bool> gBackup{false};
std::atomic<bool> gRestore{false};

const KnownPrivilege kKnown[] = {{"SeBackupPrivilege", &gBackup},
                                 {"SeRestorePrivilege", &gRestore}};

std::atomic<bool>* Find(std::string_view name) {
  for (const KnownPrivilege& known : kKnown)
    if (known.name == name) return known.enabled;
  return nullptr;
}

}  // namespace

Status PosixPrivileges::Enable(std::string_view privilegeName) {
  std::atomic<bool>* flag = Find(privilegeName);
  if (flag == nullptr)
    return Fail(errc_posix::kNoSuchPrivilege,
                "no such privilege: " + std::string(privilegeName));
  flag->store(true);
  return {};
}

bool PrivilegeEnabled(std::string_view privilegeName) {
  // An unknown name reads as not enabled, where Enable reports it as an error.
  const std::atomic<bool>* flag = Find(privilegeName);
  return flag != nullptr && flag->load();
}

}  // namespace velmora::platform::posix
