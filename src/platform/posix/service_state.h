// SPDX-License-Identifier: Apache-2.0
#pragma once
// The emulated Service Control Manager's records. A service is installed when
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name> exists; a running host keeps
// <system root>/services/<name>.state with its state, pid and process start time. A
// missing record, or one whose process is gone (or whose pid now belongs to a process
// started later), reads as stopped.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/service_control.h"

namespace velmora::platform::posix {

inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

std::string ServiceKeyPath(std::string_view name);
std::filesystem::path ServicesDir();
// Held (flock) by the running host for its whole life.
std::filesystem::path ServiceLockFile(std::string_view name);

// Empty names and names holding '/' or '\' are kInvalidName, as the Windows SCM has it.
Status CheckServiceName(std::string_view name);

// Records this process as the host of `name` in `state` (replacing the file atomically).
Status WriteServiceState(std::string_view name, ServiceState state);
void RemoveServiceState(std::string_view name);
Result<ServiceState> ReadServiceState(std::string_view name);

}  // namespace velmora::platform::posix
