// SPDX-License-Identifier: Apache-2.0
#pragma once
// The Application event log: register a source, report events with insertion strings.
// Destroying the source deregisters it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velmora::platform {

// Numbered as the Win32 EVENTLOG_* types.
enum class EventType : std::uint16_t { Success = 0, Error = 1, Warning = 2, Information = 4 };

class EventSource {
 public:
  virtual ~EventSource() = default;
  virtual Status Report(EventType type, std::uint16_t category, std::uint32_t eventId,
                        const std::vector<std::string>& strings) = 0;
};

class EventLog {
 public:
  virtual ~EventLog() = default;
  virtual Result<std::unique_ptr<EventSource>> RegisterSource(std::string_view name) = 0;
};

}  // namespace velmora::platform
