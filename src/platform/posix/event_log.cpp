// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/event_log.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/posix/clock.h"
#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"
#include "platform/posix/system_root.h"

namespace velmora::platform::posix {
namespace {

// A raw TAB or line break inside a text would read as the end of a field or record, so each
// becomes a backslash and a letter: the three characters a, TAB, b come out as the four a, \, t,
// b.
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

// The priority of a datagram: facility and severity.
int SyslogPriority(EventType type) {
  // LOG_DAEMON is 24, so an Error gives 24 + 3 = 27, a Warning 28, and Success and Information 30.
  switch (type) {
    case EventType::Error: return LOG_DAEMON | LOG_ERR;
    case EventType::Warning: return LOG_DAEMON | LOG_WARNING;
    case EventType::Success:
    case EventType::Information: return LOG_DAEMON | LOG_INFO;
  }
  return LOG_DAEMON | LOG_INFO;
}

constexpr const char* kSyslogSocketVariable = "VELMORA_SYSLOG_SOCKET";
constexpr const char* kDefaultSyslogSocket = "/dev/log";
// A syslog daemon that does not take a datagram within this time loses the report rather
// than holding the tick.
constexpr timeval kSyslogSendTimeout{1, 0};

// Called by each Send, so a changed variable takes effect at the next report. An empty value
// counts as unset.
std::string SyslogSocketPath() {
  const char* path = std::getenv(kSyslogSocketVariable);
  return path != nullptr && *path != '\0' ? path : kDefaultSyslogSocket;
}

// "<PRI>Mmm dd hh:mm:ss IDENT[PID]: MESSAGE", the local form every syslog daemon reads.
std::string SyslogDatagram(std::string_view ident, EventType type, const std::string& message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  // %e pads a one-digit day with a space, not a zero, which keeps the stamp's width the same
  // through the month.
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  return "<" + std::to_string(SyslogPriority(type)) + ">" + stamp + " " + std::string(ident) + "[" +
         std::to_string(::getpid()) + "]: " + message;
}

// A datagram socket connected to the syslog socket, kept from one report to the next and
// connected again when the socket's name changes or a send finds the daemon gone (it
// was restarted, say).
class SyslogConnection {
 public:
  Status Send(std::string_view ident, EventType type, const std::string& message) {
    const std::string path = SyslogSocketPath();
    const std::string datagram = SyslogDatagram(ident, type, message);
    // The kept connection gets one try. Any failure there falls through to a fresh connection and
    // a second try, whose error is the one returned.
    if (socket_.valid() && path == path_ && SendDatagram(datagram) == 0) return {};
    if (auto connected = Connect(path); !connected) return connected;
    if (const int error = SendDatagram(datagram); error != 0) {
      // Dropped, so the next report goes straight to a new connection.
      socket_ = UniqueFd();
      return std::unexpected(ErrnoError(error, "cannot send to syslog at", path));
    }
    return {};
  }

 private:
  Status Connect(const std::string& path) {
    // Closed first, so a failure below leaves no old socket that Send could take for a connection
    // to path_.
    socket_ = UniqueFd();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy writes no ending null; the zeroed address supplies it, so one byte of sun_path must
    // stay free. With the 108 bytes Linux gives it, a name of up to 107 bytes fits.
    if (path.size() >= sizeof address.sun_path)
      return Fail(errc::kInvalidParameter, "the syslog socket name " + path + " is too long");
    path.copy(address.sun_path, path.size());
    UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return std::unexpected(ErrnoError(errno, "cannot create a socket for syslog", path));
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &kSyslogSendTimeout, sizeof kSyslogSendTimeout);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      return std::unexpected(ErrnoError(errno, "cannot reach syslog at", path));
    socket_ = std::move(socket);
    path_ = path;
    return {};
  }

  // 0 when sent, else the errno.
  int SendDatagram(const std::string& datagram) const {
    ssize_t sent;
    do {
      // MSG_NOSIGNAL makes a broken connection an error return instead of a SIGPIPE, which by
      // default would end the process.
      sent = ::send(socket_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? errno : 0;
  }

  UniqueFd socket_;
  std::string path_;
};

// The mode the event log has always been created with (less the umask).
constexpr mode_t kEventLogMode = 0644;

// The Application event log file, kept open from one report to the next and opened again
// when its name no longer stands for the file held (it was rotated or removed). Each
// record is one append, so the records of several processes never interleave.
class EventLogFile {
 public:
  Status Append(const std::string& record) {
    const std::filesystem::path dir = SystemRoot() / "eventlog";
    const std::filesystem::path file = dir / "Application.log";
    if (!Holds(file)) {
      file_ = UniqueFd();
      if (auto ok = EnsureDirectory(dir); !ok) return ok;
      auto opened = OpenForAppending(file.string(), kEventLogMode, "the event log");
      if (!opened) return std::unexpected(opened.error());
      file_ = std::move(*opened);
      path_ = file;
    }
    ssize_t written;
    do {
      written = ::write(file_.get(), record.data(), record.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
      const int error = errno;
      file_ = UniqueFd();
      return std::unexpected(ErrnoError(error, "cannot write the event log", file));
    }
    if (static_cast<std::size_t>(written) != record.size())
      return Fail(errc_posix::kGenFailure, "short write to the event log " + file.string());
    return {};
  }

 private:
  // A link put in the file's place is not the file held: the open that follows refuses it.
  bool Holds(const std::filesystem::path& file) const {
    struct stat held{}, named{};
    return file_.valid() && file == path_ && ::fstat(file_.get(), &held) == 0 &&
           ::lstat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  }

  UniqueFd file_;
  std::filesystem::path path_;
};

// The file and the connection are kept here without a lock, so reports through one source must
// come one at a time.
class PosixEventSource final : public EventSource {
 public:
  explicit PosixEventSource(std::string name) : name_(std::move(name)) {}

  Status Report(EventType type, std::uint16_t category, std::uint32_t eventId,
                const std::vector<std::string>& strings) override {
    const std::string record =
        FormatEventRecord(PosixClock().Now(), name_, type, category, eventId, strings);
    // Both channels are tried before either result is looked at. When both fail, the log file's
    // error is the one returned.
    const Status logged = file_.Append(record + "\n");
    const Status sent = syslog_.Send(name_, type, EscapedMessage(strings));
    return logged ? sent : logged;
  }

 private:
  std::string name_;
  EventLogFile file_;
  SyslogConnection syslog_;
};

}  // namespace

// The type is written as its number: source svc, Warning, category 3, event 1000 and the strings a
// and b give the stamp, then svc, 2, 3, 1000, a and b, with a TAB between each. With no strings
// the record ends in a TAB.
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
  // The source gets its own copy of the name, so the caller's view need not outlive this call.
  return std::make_unique<PosixEventSource>(std::string(name));
}

}  // namespace velmora::platform::posix
