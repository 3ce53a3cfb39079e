#pragma once
// Reports messages to the Application event log under the service's source: type 0,
// category 0, event id 1, the message as the one insertion string. The source is
// registered on the first report and kept.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/event_log.h"

namespace velmora {

class EventReporter {
 public:
  EventReporter(platform::EventLog& eventLog, std::string sourceName);
  // Success event (type 0, category 0, id 1).
  void Report(std::string_view message);
  // Error event of the framework's failure paths (type 1, category 0, id 0 or given).
  void ReportError(std::string_view message, std::uint32_t eventId = 0);
  // Warning event (type 2, category 0, id 1).
  void ReportWarning(std::string_view message);

 private:
  void Send(platform::EventType type, std::uint32_t eventId, std::string_view message);
  platform::EventLog& eventLog_;
  std::string sourceName_;
  std::mutex mutex_;
  std::unique_ptr<platform::EventSource> source_;
};

}  // namespace velmora
