#pragma once
// CheckObjectList: verifies one sealed object list, every file and registry key in it,
// and reports each mismatch to the log and the event log.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/hash_manager.h"
#include "platform/platform.h"
#include "service/event_reporter.h"
#include "service/log.h"
#include "service/object_list.h"

namespace velmora {

// "~registry.tmp" in the working directory.
inline constexpr const char* kSnapshotFileName = "~registry.tmp";

// Everything one verification run uses; owned by the service module.
struct VerificationContext {
  Log& log;
  EventReporter& events;
  platform::Registry& registry;
  platform::Privileges& privileges;
  CHashManager& hasher;            // long-lived; its AbortFlag stops a run
  std::string_view sealKey;
  std::vector<vtvitem>& objectItems;  // empty before and after every run
};

// 0: the list was worked through; 1: seal file unreadable; 2: seal mismatch. A list that
// cannot be loaded or read gives an error (objectItems left empty, nothing logged).
// When the hasher's AbortFlag is raised mid-run, the object being hashed is not
// reported and no further object is checked; the result is then 0.
platform::Result<std::int16_t> CheckObjectList(VerificationContext& context,
                                               const std::string& listPath);

void EnableBackupPrivilege(platform::Privileges& privileges);

// Saves the key to kSnapshotFileName, zeroes its first 512 bytes and hashes it into
// `text` with the slot already selected; logs its own failure messages. A save that
// failed in this run is never hashed. Returns true when a checksum was produced.
bool SnapshotRegistryKey(VerificationContext& context, const vtvitem& item, std::string& text);

}  // namespace velmora
