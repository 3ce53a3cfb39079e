#pragma once
// Process, clock, privilege and text-encoding services of the operating system.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform {

struct LocalTime {
  int year = 0;
  int month = 0;        // 1..12
  int day = 0;          // 1..31
  int hour = 0;         // 0..23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int dayOfWeek = 0;    // 0 = Sunday .. 6 = Saturday, as SYSTEMTIME counts
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() const = 0;
};

class Privileges {
 public:
  virtual ~Privileges() = default;
  // Enables a privilege in the process token ("SeBackupPrivilege").
  virtual Status Enable(std::string_view privilegeName) = 0;
};

// Full path of the running executable (GetModuleFileNameA / /proc/self/exe).
std::string ModuleFileName();

// The characters that end the directory part of a path: "\\:" on Windows, "/" on POSIX.
std::string_view PathSeparators();

// The ANSI code page of this system (Windows: CP_ACP; POSIX: UTF-8) to UTF-8 and back.
// Characters the target cannot hold become '?'.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// Renames `from` over `to`, replacing an existing `to` in one step, so a reader sees
// the old file or the new one, never a mix (MoveFileEx with REPLACE_EXISTING / rename).
Status ReplaceFile(const std::string& from, const std::string& to);

// Refuses a secret file that others may read (POSIX: any group or other permission bit;
// Windows: accepted, protection is left to the file's ACL).
Status CheckPrivateFile(const std::string& path);

}  // namespace velmora::platform
