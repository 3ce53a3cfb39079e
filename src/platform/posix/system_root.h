// SPDX-License-Identifier: Apache-2.0
#pragma once
// The directory that stands for the machine's system state in the POSIX emulation:
// registry hives, the event log and the emulated Service Control Manager live below it.
#include <filesystem>

#include "platform/result.h"

namespace velmora::platform::posix {

// VELMORA_SYSTEM_ROOT when set and not empty, else /var/lib/velmora. Read on every call,
// so a process (or a test) that changes the variable sees the new root at once.
std::filesystem::path SystemRoot();

// Creates `dir` and its missing parents (mode 0755 before umask).
Status EnsureDirectory(const std::filesystem::path& dir);

}  // namespace velmora::platform::posix
