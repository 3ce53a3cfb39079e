// Clock, module file name, path and text conventions, the read probe and the private-file
// check of the POSIX backend.
#include "platform/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/posix/clock.h"
#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"
#include "platform/posix/utf.h"

namespace velmora::platform {

LocalTime posix::PosixClock::Now() const {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return LocalTime{.year = local.tm_year + 1900,
                   .month = local.tm_mon + 1,
                   .day = local.tm_mday,
                   .hour = local.tm_hour,
                   .minute = local.tm_min,
                   .second = local.tm_sec,
                   .millisecond = static_cast<int>(now.tv_nsec / 1'000'000),
                   .dayOfWeek = local.tm_wday};
}

std::string ModuleFileName() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::string_view PathSeparators() { return "/"; }

namespace {

// The ANSI code page of this backend is UTF-8, so conversion only replaces byte
// sequences that are not UTF-8 with '?'.
std::string ReplaceMalformedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // Runs of ASCII, which is most text, are copied whole.
    const auto ascii = std::ranges::find_if(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const auto asciiLength = static_cast<std::size_t>(ascii - text.begin());
    out.append(text.substr(0, asciiLength));
    text.remove_prefix(asciiLength);
    if (text.empty()) break;
    const std::size_t length = posix::Utf8SequenceLength(text);
    if (length == 0) {
      out += '?';
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) { return ReplaceMalformedUtf8(ansi); }
std::string Utf8ToAnsi(std::string_view utf8) { return ReplaceMalformedUtf8(utf8); }

Status ProbeReadable(const std::string& path) {
  // O_NONBLOCK: a pipe must not hold the probe until a writer comes.
  const posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(posix::ErrnoError(errno, "cannot open", path));
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode))
    return Fail(errc::kAccessDenied, "cannot open " + path + ": is a directory");
  return {};
}

Status CheckPrivateFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected(posix::ErrnoError(errno, "cannot read", path));
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return Fail(errc::kAccessDenied, path + " may be read or changed by group or others (mode " +
                                         mode + "); restrict it with: chmod 600 " + path);
  }
  return {};
}

}  // namespace velmora::platform
