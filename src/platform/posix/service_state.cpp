// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/service_state.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/ascii.h"
#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"
#include "platform/posix/system_root.h"
#include "platform/file_replacement.h"

namespace velmora::platform::posix {
namespace {

// Service names are case-insensitive, so their files are named in lower case.
std::filesystem::path StateFile(std::string_view name) {
  return ServicesDir() / (LowerAscii(name) + ".state");
}

// Start time of a process in clock ticks since boot (field 22 of /proc/PID/stat), or 0
// when unknown. Together with the pid it names one process, so a recycled pid is not
// mistaken for the host that wrote the record.
unsigned long long ProcessStartTime(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or ')', so fields are
  // counted from the last one: in "12 (a) b) S 1" the rest is " S 1", which starts at field 3.
  const std::size_t commandEnd = stat.rfind(')');
  if (commandEnd == std::string::npos) return 0;
  std::istringstream fields(stat.substr(commandEnd + 1));
  std::string field;
  // `i` is the number of the next field, so the loop drops 19 fields and leaves field 22 to be
  // read. If the text ends early, the reads fail and the result stays 0.
  for (int i = 3; i < 22 && fields >> field;) ++i;  // fields 3..21
  unsigned long long start = 0;
  fields >> start;
  return start;
}

bool ProcessAlive(long pid, unsigned long long recordedStart) {
  if (pid <= 0) return false;
  // Signal 0 sends nothing and only tests for the process. EPERM means that it exists but belongs
  // to another user, so it counts as alive.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // When either start time is unknown, the pid alone decides.
  if (recordedStart == 0) return true;
  const unsigned long long start = ProcessStartTime(pid);
  return start == 0 || start == recordedStart;
}

}  // namespace

std::string ServiceKeyPath(std::string_view name) {
  return std::string(kServicesKey) + "\\" + std::string(name);
}

std::filesystem::path ServicesDir() { return SystemRoot() / "services"; }

std::filesystem::path ServiceLockFile(std::string_view name) {
  return ServicesDir() / (LowerAscii(name) + ".lock");
}

Status CheckServiceName(std::string_view name) {
  // A separator in the name would lead its key or files to another place.
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos)
    return Fail(errc::kInvalidName, "invalid service name '" + std::string(name) + "'");
  return {};
}

Status WriteServiceState(std::string_view name, ServiceState state) {
  if (auto ok = EnsureDirectory(ServicesDir()); !ok) return ok;
  const long pid = ::getpid();
  const std::string text = "state=" + std::to_string(static_cast<unsigned>(state)) +
                           "\npid=" + std::to_string(pid) +
                           "\nstart=" + std::to_string(ProcessStartTime(pid)) + "\n";
  return WriteFileAtomically(StateFile(name).string(), text);
}

void RemoveServiceState(std::string_view name) {
  // Taking the error code keeps remove from throwing; a record already gone is no problem.
  std::error_code ignored;
  std::filesystem::remove(StateFile(name), ignored);
}

Result<ServiceState> ReadServiceState(std::string_view name) {
  const std::filesystem::path file = StateFile(name);
  std::ifstream in(file);
  if (!in) {
    std::error_code ec;
    // A record that is seen to exist but will not open is an error, so it is not passed off as
    // stopped.
    if (!std::filesystem::exists(file, ec)) return ServiceState::Stopped;
    return Fail(errc::kAccessDenied, "cannot read the service state file " + file.string());
  }
  unsigned state = 0;
  long pid = 0;
  // May be missing from the record, unlike state and pid; 0 then means unknown to ProcessAlive.
  unsigned long long start = 0;
  bool haveState = false, havePid = false;
  // Lines may come in any order, and those with an unknown key or no '=' are skipped. For
  // "pid=42", eq is 3 and the number is parsed from "42".
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view key(line.data(), eq);
    const char* first = line.data() + eq + 1;
    const char* last = line.data() + line.size();
    if (key == "state") haveState = std::from_chars(first, last, state).ec == std::errc();
    else if (key == "pid") havePid = std::from_chars(first, last, pid).ec == std::errc();
    else if (key == "start") std::from_chars(first, last, start);
  }
  // The range check comes before the cast, so the result lies between Stopped and Paused.
  if (!haveState || !havePid || state < static_cast<unsigned>(ServiceState::Stopped) ||
      state > static_cast<unsigned>(ServiceState::Paused))
    return Fail(errc_posix::kInvalidData, "malformed service state file " + file.string());
  if (!ProcessAlive(pid, start)) return ServiceState::Stopped;
  return static_cast<ServiceState>(state);
}

}  // namespace velmora::platform::posix
