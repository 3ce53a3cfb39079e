/*
 * Sends success, warning and error events through a single event source. The three public methods
 * differ only in the type and id they pass on; all of them end in Send, which registers the source
 * when there is none yet and then reports.
 */
#include "service/event_reporter.h"

#include <utility>

namespace velmora {

namespace {

constexpr std::uint16_t kCategory = 0;
constexpr std::uint32_t kReportEventId = 1;

}  // namespace

EventReporter::EventReporter(platform::EventLog& eventLog, std::string sourceName)
    : eventLog_(eventLog), sourceName_(std::move(sourceName)) {}

void EventReporter::Report(std::string_view message) {
  Send(platform::EventType::Success, kReportEventId, message);
}

void EventReporter::ReportError(std::string_view message, std::uint32_t eventId) {
  Send(platform::EventType::Error, eventId, message);
}

void EventReporter::ReportWarning(std::string_view message) {
  Send(platform::EventType::Warning, kReportEventId, message);
}

// A source that cannot be registered drops this report and is tried again on the next.
void EventReporter::Send(platform::EventType type, std::uint32_t eventId,
                         std::string_view message) {
  // Covers the registration as well as the report, so two threads making the first report cannot
  // both register.
  std::lock_guard lock(mutex_);
  if (!source_) {
    auto registered = eventLog_.RegisterSource(sourceName_);
    if (!registered) return;
    source_ = std::move(*registered);
  }
  (void)source_->Report(type, kCategory, eventId, {std::string(message)});
}

}  // namespace velmora
