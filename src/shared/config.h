// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where the programs find their files: two string values under
// HKEY_LOCAL_MACHINE\SOFTWARE\Velmora, joined to fixed file names by plain concatenation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace velmora {

inline constexpr std::string_view kConfigKey = "SOFTWARE\\Velmora";
inline constexpr std::string_view kTaskListDirValue = "task_manager_file_dir";
inline constexpr std::string_view kLogDirValue = "log_dir";
inline constexpr std::string_view kWorkersValue = "workers";
inline constexpr std::string_view kRealtimeValue = "realtime";
inline constexpr std::string_view kPriorityValue = "priority";
inline constexpr std::string_view kJsonEventsValue = "json_events";
inline constexpr std::string_view kJsonEventsMaxBytesValue = "json_events_max_bytes";
// The event file beside the log: rotated once it would grow beyond 10 MiB, five files
// kept in all (the file and four rotated ones).
inline constexpr std::string_view kEventFileName = "vl_events.json";
inline constexpr std::uint64_t kDefaultEventFileBytes = 10u << 20;
inline constexpr unsigned kEventFilesKept = 5;
// The service shares the machine with the work it guards: two hashing threads unless
// the workers value says otherwise.
inline constexpr unsigned kDefaultServiceWorkers = 2;
inline constexpr std::string_view kTaskListFileName = "vl_tm.xml";
inline constexpr std::string_view kLogFileName = "vl_service.log";

// The directory part of a path, up to and including its last separator ("\\" or ":" on
// Windows, "/" on POSIX); empty when there is none.
std::string ProgramDirectory(std::string_view executablePath);

// Directory + file name, no separator inserted, no normalisation.
inline std::string JoinPath(std::string_view directory, std::string_view fileName) {
  return std::string(directory).append(fileName);
}

// Service lookups (start: log_dir; each tick: task_manager_file_dir): read access, the
// key is never created and nothing is written. A missing key, missing value or empty
// value gives programDirectory; a value that is not a string is an error, and so is a
// key that exists but cannot be read (a hive that does not parse: the message names its
// file and line), never taken for a missing one.
platform::Result<std::string> ReadServiceDirectory(platform::Registry& registry,
                                                   std::string_view valueName,
                                                   const std::string& programDirectory);

// The service's hashing threads, read at each tick like task_manager_file_dir: the DWORD
// workers, kDefaultServiceWorkers when the key or the value is missing, 0 read as 1 and
// anything above kMaxWorkers as kMaxWorkers; a value that is not a DWORD, or a key that
// cannot be read, is an error.
platform::Result<unsigned> ReadServiceWorkers(platform::Registry& registry);

// How the service's verifications share the machine: at background priority (Linux: the
// idle I/O class and a nice value 10 higher; Windows: the thread's background mode), or
// at the priority the service itself runs at.
enum class ServicePriority { Background = 0, Normal = 1 };

// The service's priority, read with workers: the DWORD priority, 0 Background and 1
// Normal (any other number is Normal); Background when the key or the value is missing;
// a value that is not a DWORD, or a key that cannot be read, is an error.
platform::Result<ServicePriority> ReadServicePriority(platform::Registry& registry);

// Whether the service watches its lists in real time, read at each tick: the DWORD
// realtime, 1 on and 0 off (any other number is on); off when the key or the value is
// missing; a value that is not a DWORD, or a key that cannot be read, is an error.
platform::Result<bool> ReadServiceRealtime(platform::Registry& registry);

// Whether the service writes its event file, read at each tick with the same rules: the
// DWORD json_events, off when missing.
platform::Result<bool> ReadServiceJsonEvents(platform::Registry& registry);

// The size the event file may reach before it is rotated, read with json_events: the
// DWORD json_events_max_bytes, kDefaultEventFileBytes when the key or the value is
// missing or 0; a value that is not a DWORD, or a key that cannot be read, is an error.
platform::Result<std::uint64_t> ReadServiceEventFileLimit(platform::Registry& registry);

// Desktop start-up lookup: full access, the key created when missing; a missing or
// empty task_manager_file_dir becomes programDirectory and is written back as REG_SZ.
// `status` carries a failed open/write or a wrong type, with a message naming
// task_manager_file_dir, and then loading must stop. `directory` is usable, the program's
// own after a failure, unless the configuration cannot be read at all (a hive that does
// not parse): then where the list belongs is unknown and nothing may be saved.
struct DesktopTaskListDirectory {
  std::string directory;
  platform::Status status;
  bool configurationUnreadable = false;
};
DesktopTaskListDirectory LookupDesktopTaskListDirectory(platform::Registry& registry,
                                                        const std::string& programDirectory);

// A value read without creating or writing anything: nullopt when the key or the value
// is missing or empty; an error for a value that is not a string or a key that cannot be
// read.
platform::Result<std::optional<std::string>> ReadConfigValue(platform::Registry& registry,
                                                             std::string_view valueName);

}  // namespace velmora
