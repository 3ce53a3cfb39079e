/*
 * Appends lines to a file, each with an optional local time stamp from the injected clock, and
 * pushes each one out before Write returns.
 */
#include "service/log.h"

#include <cstdio>

namespace velmora {

namespace {

// Line ends are CR LF on every platform; the stream is binary so nothing translates them.
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::string LogStamp(const platform::LocalTime& time) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "[%02d.%02d.%d - %02d:%02d:%02d]: ",
                                   time.day, time.month, time.year, time.hour, time.minute,
                                   time.second);
  // snprintf returns the length without the terminating null, or a negative value on failure,
  // which gives an empty stamp. 5 March 2024, 9:07:02 gives "[05.03.2024 - 09:07:02]: ".
  return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

Log::Log(const std::string& fileName, const platform::Clock& clock)
    : clock_(clock), stream_(fileName, std::ios::out | std::ios::app | std::ios::binary) {}

Log::~Log() { stream_.close(); }

void Log::Write(std::string_view message, bool withTime) {
  std::lock_guard lock(mutex_);
  if (!stream_) return;
  std::string line;
  if (withTime) line = LogStamp(clock_.Now());
  line.append(message);
  line.append(kLineEnd);
  stream_.write(line.data(), static_cast<std::streamsize>(line.size()));
  stream_.flush();
}

}  // namespace velmora
