// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reports messages to the Application event log under one source, category 0, the message
// (control bytes escaped) as the one insertion string. The service's own reports carry
// event id 1 and a type that says how bad the news is; the failure paths of the program
// carry id 0. The source is registered on the first report and kept.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/event_log.h"

namespace velmora {

class Log;

inline constexpr std::uint32_t kServiceEventId = 1;

class EventReporter {
 public:
  EventReporter(platform::EventLog& eventLog, std::string sourceName);
  // Success event (type 0, id 1): the service's start and end.
  void Report(std::string_view message);
  // Information event (type 4, id 1): a problem reported earlier has ended.
  void ReportInformation(std::string_view message);
  // Warning event (type 2, id 1): an object changed or could not be read.
  void ReportWarning(std::string_view message);
  // Error event (type 1, id 1): a list that is tampered with or cannot be read.
  void ReportIntegrityError(std::string_view message);
  // Error event of the program's failure paths (type 1, id 0 or given).
  void ReportError(std::string_view message, std::uint32_t eventId = 0);

  // From now on the first report that cannot be written (the source cannot be registered,
  // the event log is full or not writable, syslog does not take it) writes one line to
  // `log` naming the source and the reason; later failures stay silent until the next
  // call. nullptr: failures are not logged. The log must outlive its attachment.
  void LogFailuresTo(Log* log);

 private:
  void Send(platform::EventType type, std::uint32_t eventId, std::string_view message);
  void NoteFailure(const std::string& reason);

  platform::EventLog& eventLog_;
  std::string sourceName_;
  std::mutex mutex_;
  std::unique_ptr<platform::EventSource> source_;
  Log* failureLog_ = nullptr;
  bool failureLogged_ = false;
};

}  // namespace velmora
