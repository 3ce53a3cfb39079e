// SPDX-License-Identifier: Apache-2.0
#include "lists/event_reporter.h"

#include <utility>

#include "lists/log.h"

namespace velmora {

namespace {

// Turns messages into event log entries under one source. The public report methods only pick a
// type and id; Send registers the source if needed and writes the entry, and NoteFailure tells the
// attached log when either step fails. One mutex guards the source and the failure state.
constexpr std::uint16_t kCategory = 0;

}  // namespace

EventReporter::EventReporter(platform::EventLog& eventLog, std::string sourceName)
    : eventLog_(eventLog), sourceName_(std::move(sourceName)) {}

void EventReporter::Report(std::string_view message) {
  Send(platform::EventType::Success, kServiceEventId, message);
}

void EventReporter::ReportInformation(std::string_view message) {
  Send(platform::EventType::Information, kServiceEventId, message);
}

void EventReporter::ReportWarning(std::string_view message) {
  Send(platform::EventType::Warning, kServiceEventId, message);
}

void EventReporter::ReportIntegrityError(std::string_view message) {
  Send(platform::EventType::Error, kServiceEventId, message);
}

void EventReporter::ReportError(std::string_view message, std::uint32_t eventId) {
  Send(platform::EventType::Error, eventId, message);
}

void EventReporter::LogFailuresTo(Log* log) {
  std::lock_guard lock(mutex_);
  failureLog_ = log;
  // Attaching the same log again also clears this, so it can get one more line.
  failureLogged_ = false;
}

// A source that cannot be registered fails this report and is tried again on the next.
void EventReporter::Send(platform::EventType type, std::uint32_t eventId,
                         std::string_view message) {
  // Held until NoteFailure returns, which therefore must not lock again. Once
  // LogFailuresTo(nullptr) returns, no report still uses the old log.
  std::lock_guard lock(mutex_);
  if (!source_) {
    auto registered = eventLog_.RegisterSource(sourceName_);
    if (!registered) return NoteFailure(registered.error().message);
    source_ = std::move(*registered);
  }
  // A failed write keeps source_, so the next report does not register again.
  if (auto reported = source_->Report(type, kCategory, eventId, {EscapeControlBytes(message)}); !reported)
    NoteFailure(reported.error().message);
}

// One line per attachment: a full event log would otherwise add a line to every report.
void EventReporter::NoteFailure(const std::string& reason) {
  if (failureLog_ == nullptr || failureLogged_) return;
  failureLogged_ = true;
  failureLog_->Write("Unable to write to the event log (source " + sourceName_ + "): " + reason +
                     "; further failures of this run are not logged");
}

}  // namespace velmora
