#include "platform/posix/event_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/posix/clock.h"
#include "platform/posix/errors.h"
#include "platform/posix/system_root.h"

namespace velmora::platform::posix {
namespace {

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
}

// The insertion strings, escaped, joined by TAB.
std::string EscapedMessage(const std::vector<std::string>& strings) {
  std::string message;
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i > 0) message += '\t';
    AppendEscaped(message, strings[i]);
  }
  return message;
}

int SyslogPriority(EventType type) {
  switch (type) {
    case EventType::Error: return LOG_ERR;
    case EventType::Warning: return LOG_WARNING;
    case EventType::Success:
    case EventType::Information: return LOG_INFO;
  }
  return LOG_INFO;
}

// openlog(3) keeps the ident pointer and is process-wide, so every report sets the ident
// of its own source under one lock and the text stays alive in `gIdent`.
std::mutex gSyslogMutex;
std::string gIdent;

void SendToSyslog(std::string_view source, EventType type, const std::string& message) {
  std::lock_guard lock(gSyslogMutex);
  gIdent = source;
  ::openlog(gIdent.c_str(), LOG_PID, LOG_DAEMON);
  ::syslog(SyslogPriority(type), "%s", message.c_str());
  ::closelog();
}

Status AppendRecord(const std::string& record) {
  const std::filesystem::path dir = SystemRoot() / "eventlog";
  if (auto ok = EnsureDirectory(dir); !ok) return ok;
  const std::filesystem::path file = dir / "Application.log";
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(ErrnoError(errno, "cannot open the event log", file));
  ssize_t written;
  do {
    written = ::write(fd, record.data(), record.size());
  } while (written < 0 && errno == EINTR);
  const int writeErrno = errno;
  ::close(fd);
  if (written < 0) return std::unexpected(ErrnoError(writeErrno, "cannot write the event log", file));
  if (static_cast<std::size_t>(written) != record.size())
    return Fail(errc_posix::kGenFailure, "short write to the event log " + file.string());
  return {};
}

class PosixEventSource final : public EventSource {
 public:
  explicit PosixEventSource(std::string name) : name_(std::move(name)) {}

  Status Report(EventType type, std::uint16_t category, std::uint32_t eventId,
                const std::vector<std::string>& strings) override {
    const std::string record =
        FormatEventRecord(PosixClock().Now(), name_, type, category, eventId, strings);
    SendToSyslog(name_, type, EscapedMessage(strings));
    return AppendRecord(record + "\n");
  }

 private:
  std::string name_;
};

}  // namespace

std::string FormatEventRecord(const LocalTime& time, std::string_view source, EventType type,
                              std::uint16_t category, std::uint32_t eventId,
                              const std::vector<std::string>& strings) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  std::string record = stamp;
  record += '\t';
  AppendEscaped(record, source);
  record += "\t" + std::to_string(static_cast<unsigned>(type)) + "\t" + std::to_string(category) +
            "\t" + std::to_string(eventId) + "\t" + EscapedMessage(strings);
  return record;
}

Result<std::unique_ptr<EventSource>> PosixEventLog::RegisterSource(std::string_view name) {
  if (name.empty()) return Fail(errc::kInvalidParameter, "an event source needs a name");
  return std::make_unique<PosixEventSource>(std::string(name));
}

}  // namespace velmora::platform::posix
