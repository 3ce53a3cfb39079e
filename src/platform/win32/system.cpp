// Process, clock, privilege and text-encoding services on Win32.
#include "platform/system.h"

#include "platform/win32/win32_backend.h"
#include "platform/win32/win32_util.h"

namespace velmora::platform {

namespace {

class Win32Clock final : public Clock {
 public:
  // Local wall time, so it can jump or run backwards when the clock is set or daylight saving
  // ends; wDayOfWeek counts from Sunday as 0.
  LocalTime Now() const override {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return LocalTime{now.wYear,   now.wMonth,  now.wDay,          now.wHour,
                     now.wMinute, now.wSecond, now.wMilliseconds, now.wDayOfWeek};
  }
};

class Win32Privileges final : public Privileges {
 public:
  // Changes the token of the whole process, and the privilege stays enabled after the handle
  // closes. It can only switch on a privilege the token already holds, not grant a new one.
  Status Enable(std::string_view privilegeName) override {
    const std::string name(privilegeName);
    win32::OwnedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.Receive()))
      return win32::FailWithLastError("OpenProcessToken");
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, name.c_str(), &privileges.Privileges[0].Luid))
      return win32::FailWithLastError("LookupPrivilegeValueA " + name);
    if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr))
      return win32::FailWithLastError("AdjustTokenPrivileges " + name);
    // Success with ERROR_NOT_ALL_ASSIGNED means the token does not hold the privilege.
    if (const DWORD code = GetLastError(); code != ERROR_SUCCESS)
      return win32::FailWith(code, "AdjustTokenPrivileges " + name);
    return {};
  }
};

}  // namespace

std::unique_ptr<Clock> win32::MakeClock() { return std::make_unique<Win32Clock>(); }
std::unique_ptr<Privileges> win32::MakePrivileges() { return std::make_unique<Win32Privileges>(); }

std::string ModuleFileName() {
  // The program's full name as the service records it: at most MAX_PATH (260) characters.
  char buffer[MAX_PATH] = {};
  // The returned length leaves out the NUL; a failure returns 0 and so yields an empty string.
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return std::string(buffer, length);
}

// The colon counts too, because in a drive-relative name such as "C:a.txt" it is all that
// separates the drive from the file.
std::string_view PathSeparators() { return "\\:"; }

// Goes through UTF-16, since the Win32 conversions work only to or from wide text.
std::string AnsiToUtf8(std::string_view ansi) {
  return win32::FromWide(win32::ToWide(ansi, CP_ACP), CP_UTF8);
}

// The ANSI code page may lack some characters, so converting back need not give the same text.
std::string Utf8ToAnsi(std::string_view utf8) {
  return win32::FromWide(win32::ToWide(utf8, CP_UTF8), CP_ACP);
}

// Opens the file and closes it again, so the answer holds only for that moment. Directories are
// tested first to give a clear message. INVALID_FILE_ATTRIBUTES has every bit set and would pass
// for a directory, so it is excluded, and the open below reports the real error.
Status ProbeReadable(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return Fail(errc::kAccessDenied, "cannot open " + path + ": is a directory");
  const HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return win32::FailWithLastError("cannot open " + path);
  const win32::OwnedHandle file(opened);
  return {};
}

// The file's ACL protects it; there is no mode word to refuse here.
Status CheckPrivateFile(const std::string&) { return {}; }

}  // namespace velmora::platform
