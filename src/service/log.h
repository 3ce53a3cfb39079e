#pragma once
// The service log vl_service.log: every line is appended, flushed, and ends in CR LF.
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace velmora {

// "[DD.MM.YYYY - hh:mm:ss]: " for the given local time.
std::string LogStamp(const platform::LocalTime& time);

class Log {
 public:
  // Opens the file for appending, shared for reading and writing; a file that cannot be
  // opened leaves the log silent (every Write is dropped), nothing is thrown.
  Log(const std::string& fileName, const platform::Clock& clock);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Writes the stamp (when withTime), the message bytes unchanged and CR LF, then
  // flushes. Calls from several threads are serialised.
  void Write(std::string_view message, bool withTime = true);

 private:
  const platform::Clock& clock_;
  std::mutex mutex_;
  std::ofstream stream_;
};

}  // namespace velmora
