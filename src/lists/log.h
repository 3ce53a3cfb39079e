// SPDX-License-Identifier: Apache-2.0
#pragma once
// The service log vl_service.log: every line is appended at once and ends in CR LF.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/append_file.h"
#include "platform/clock.h"

namespace velmora {

// The service log's lines end in CR LF on every platform.
inline constexpr std::string_view kLogLineEnd = "\r\n";

// "[DD.MM.YYYY - hh:mm:ss]: " for the given local time.
std::string LogStamp(const platform::LocalTime& time);

// `text` with every byte below 0x20 written as an escape (CR, LF and TAB as \r, \n and
// \t, the others as \xNN with two upper-case hex digits), so that one message is always
// one line of a log or one record of an event log, whatever a name in it holds. Every
// other byte, the backslash included, stays as it is.
std::string EscapeControlBytes(std::string_view text);

// The warning to report when others than the owner may write in the log directory (and
// so could plant the log file or a link in its place); nullopt when they may not.
std::optional<std::string> LogDirectoryWarning(const std::string& directory);

class Log {
 public:
  // Opens the file for appending, shared for reading and writing, never through a link
  // (platform::OpenAppendFile); a file that cannot be opened leaves the log silent (every
  // Write is dropped), nothing is thrown.
  Log(const std::string& fileName, const platform::Clock& clock);
  // Writes to `file`, which the caller keeps open for longer than the log; its lines end
  // in `lineEnd` (a file of JSON Lines ends them in LF alone).
  Log(platform::AppendFile& file, const platform::Clock& clock, std::string_view lineEnd = kLogLineEnd);
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Writes the stamp (when withTime), the message with its control bytes escaped
  // (EscapeControlBytes) and the line end in one append; true when the whole line
  // reached the file.
  // Calls from several threads are serialised. A failed write (a full disk, the file size
  // limit) loses that line only: the next line is tried again, after a CR LF that ends
  // whatever part of the failed line reached the file.
  bool Write(std::string_view message, bool withTime = true);

 private:
  const platform::Clock& clock_;
  std::string_view lineEnd_ = kLogLineEnd;
  std::mutex mutex_;
  std::unique_ptr<platform::AppendFile> owned_;  // the file opened by name, if any
  platform::AppendFile* file_;                   // where lines go; none: the log is silent
  bool lineTorn_ = false;  // the file ends in part of a line
};

}  // namespace velmora
