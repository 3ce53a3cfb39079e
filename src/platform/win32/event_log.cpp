// SPDX-License-Identifier: Apache-2.0
// The Application event log through RegisterEventSourceA / ReportEventA.
#include <climits>

#include "platform/event_log.h"
#include "platform/win32/win32_backend.h"
#include "platform/win32/win32_util.h"

namespace velmora::platform {

namespace {

// Writes events under a source name registered on the local machine. RegisterSource opens the
// handle and moves it, with the name, into the returned source, which owns both from then on. Each
// Report passes its strings straight to the system through that handle, and the name serves only
// to label errors.
class Win32EventSource final : public EventSource {
 public:
  Win32EventSource(win32::OwnedEventSource handle, std::string name)
      : handle_(std::move(handle)), name_(std::move(name)) {}

  Status Report(EventType type, std::uint16_t category, std::uint32_t eventId,
                const std::vector<std::string>& strings) override {
    // ReportEventA takes the count as a WORD, so 65536 strings would be cast to 0; 65535 is the
    // most accepted.
    if (strings.size() > USHRT_MAX) return Fail(errc::kInvalidParameter, "too many insertion strings");
    // These pointers borrow the text of `strings`, which outlives the call; a string with an
    // embedded null is logged only up to it.
    std::vector<const char*> pointers;
    pointers.reserve(strings.size());
    for (const std::string& text : strings) pointers.push_back(text.c_str());
    if (!ReportEventA(handle_.get(), static_cast<WORD>(type), category, eventId, nullptr,
                      static_cast<WORD>(pointers.size()), 0,
                      pointers.empty() ? nullptr : pointers.data(), nullptr))
      return win32::FailWithLastError("ReportEventA " + name_);
    return {};
  }

 private:
  win32::OwnedEventSource handle_;
  std::string name_;
};

class Win32EventLog final : public EventLog {
 public:
  Result<std::unique_ptr<EventSource>> RegisterSource(std::string_view name) override {
    std::string source(name);
    win32::OwnedEventSource handle(RegisterEventSourceA(nullptr, source.c_str()));
    if (!handle) return win32::FailWithLastError("RegisterEventSourceA " + source);
    return std::make_unique<Win32EventSource>(std::move(handle), std::move(source));
  }
};

}  // namespace

std::unique_ptr<EventLog> win32::MakeEventLog() { return std::make_unique<Win32EventLog>(); }

}  // namespace velmora::platform
