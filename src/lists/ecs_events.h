// SPDX-License-Identifier: Apache-2.0
#pragma once
// Records in Elastic Common Schema field names of what the checks and the service report,
// for the collectors fleets already run (a file shipper, syslog forwarding). One record
// is one JSON object, nested by the dots of the field names (event.action is
// {"event":{"action":...}}); what the schema has no field for stands under "velmora".
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lists/object_list.h"
#include "lists/records.h"
#include "platform/change_watch.h"

namespace velmora {

// The schema version the records follow (ecs.version).
inline constexpr std::string_view kEcsVersion = "8.11.0";

// Where a report comes from: the task whose check found it (velmora.task) and the list
// it concerns (velmora.list); an empty one is left out.
struct EventScope {
  std::string_view task = {};
  std::string_view list = {};
};

// The record of what a check found of one object: event.action is the verdict's word;
// file.path (file.type file or dir) or registry.path and registry.key; for an entry
// velmora.checksum with the algorithm and the expected and actual values as plain
// lower-case hex, and file.hash.<algorithm> with the actual one where the schema names
// the algorithm (md5, sha1, sha256, sha384, sha512); error.message with the reason an
// object could not be read; velmora.attributes with each changed attribute's expected
// and actual value. nullopt for the verdicts that are no finding (matched, skipped).
std::optional<nlohmann::json> EcsObjectEvent(const vtvitem& item, const OutcomeRecord& record,
                                             const EventScope& scope);

// Adds the processes that changed an object, where the system named them: the first as
// process.pid, process.name and user.id (those it has), and every one, with the same
// fields, in velmora.writers when there are several.
void AddEcsWriters(nlohmann::json& record, const std::vector<platform::ChangeWriter>& writers);

// What the service reports beside the objects, each with its own event.action.
enum class ServiceNotice {
  ListTampered,    // "list_tampered": a list or its seal does not verify, or cannot be read
  ListVerified,    // "list_verified": a list reported before verifies again
  Gap,             // "gap": changes of a list's objects may have been missed
  WatchFailed,     // "watch_failed": the real-time watch cannot run
  ServiceProblem,  // "service_problem": the seal key, the configuration or the log directory is
                   // unusable or unsafe, a tick failed or was left running
  ServiceStarted,  // "service_started"
  ServiceStopped,  // "service_stopped"
};
std::string_view NoticeAction(ServiceNotice notice);

// The record of a notice, with `message` (the log line) as message; a notice of a list
// also names it as file.path.
nlohmann::json EcsNoticeEvent(ServiceNotice notice, std::string_view message, const EventScope& scope);

// "YYYY-MM-DDThh:mm:ss.mmmZ": the time in UTC as RFC 3339 writes it.
std::string Rfc3339Utc(std::chrono::system_clock::time_point when);

// Adds @timestamp (Rfc3339Utc) and host.name to a record.
void StampEcsEvent(nlohmann::json& record, std::chrono::system_clock::time_point when, std::string_view hostName);

// The record on one line, no line end; bytes that are no UTF-8 become U+FFFD.
std::string EcsLine(const nlohmann::json& record);

}  // namespace velmora
