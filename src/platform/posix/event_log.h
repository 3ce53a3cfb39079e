// SPDX-License-Identifier: Apache-2.0
#pragma once
// The Application event log emulated as <system root>/eventlog/Application.log, one
// record per line:
//   YYYY-MM-DD hh:mm:ss TAB source TAB type TAB category TAB event id TAB message
// where the message is the insertion strings joined by TAB, with TAB, CR and LF inside
// them written as \t, \r and \n. Each record is appended with a single write(2) to a file
// opened with O_APPEND, so records of concurrent processes never interleave. Every report
// also goes to syslog: facility daemon, the source as ident with the process id, priority
// from the type (error LOG_ERR, warning LOG_WARNING, success and information LOG_INFO),
// the message escaped as in the record, sent as one datagram to the local syslog socket,
// the file named by VELMORA_SYSLOG_SOCKET or else /dev/log. A report that either channel
// does not take (no syslog socket, a syslog that does not take the datagram within a
// second, an event log that cannot be written) is an error naming the channel; the
// other channel still gets the report.
#include "platform/event_log.h"
#include "platform/clock.h"

namespace velmora::platform::posix {

class PosixEventLog final : public EventLog {
 public:
  Result<std::unique_ptr<EventSource>> RegisterSource(std::string_view name) override;
};

// The text of one record without its line break (exposed for tests of the format).
std::string FormatEventRecord(const LocalTime& time, std::string_view source, EventType type,
                              std::uint16_t category, std::uint32_t eventId,
                              const std::vector<std::string>& strings);

}  // namespace velmora::platform::posix
