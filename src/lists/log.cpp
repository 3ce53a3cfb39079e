// SPDX-License-Identifier: Apache-2.0
#include "lists/log.h"

#include <cstdio>

#include "platform/hex.h"

namespace velmora {

namespace {

std::unique_ptr<platform::AppendFile> OpenOrSilent(const std::string& fileName) {
  auto file = platform::OpenAppendFile(fileName);
  return file ? std::move(*file) : nullptr;
}

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) {
      out += c;
      continue;
    }
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\x";
        AppendHexByte(out, byte);
    }
  }
  return out;
}

std::string LogStamp(const platform::LocalTime& time) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "[%02d.%02d.%d - %02d:%02d:%02d]: ",
                                   time.day, time.month, time.year, time.hour, time.minute,
                                   time.second);
  return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::optional<std::string> LogDirectoryWarning(const std::string& directory) {
  auto open = platform::DirectoryWritableByOthers(directory);
  if (!open || !*open) return std::nullopt;
  return "The log directory " + directory +
         " may be written by group or others, who could replace or redirect the service log; "
         "let only its owner write in it.";
}

Log::Log(const std::string& fileName, const platform::Clock& clock)
    : clock_(clock), owned_(OpenOrSilent(fileName)), file_(owned_.get()) {}

Log::Log(platform::AppendFile& file, const platform::Clock& clock, std::string_view lineEnd)
    : clock_(clock), lineEnd_(lineEnd), file_(&file) {}

bool Log::Write(std::string_view message, bool withTime) {
  std::lock_guard lock(mutex_);
  if (!file_) return false;
  std::string line;
  if (lineTorn_) line = lineEnd_;
  if (withTime) line += LogStamp(clock_.Now());
  line += EscapeControlBytes(message);
  line.append(lineEnd_);
  std::size_t written = 0;
  if (file_->Append(line, written)) {
    lineTorn_ = false;
    return true;
  }
  if (written > 0) lineTorn_ = !line.substr(0, written).ends_with(lineEnd_);
  return false;
}

}  // namespace velmora
