#pragma once
// Process, clock, privilege and text-encoding services of the operating system.
#include <cstdint>
#include <memory>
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

// Replaces `path` with a file holding exactly `bytes`, so that a reader, and a crash at
// any moment, finds the whole old file or the whole new one. The bytes go to a temporary
// file beside `path`, ".NAME.<16 hex digits>.tmp" with 64 random bits from the OS, which
// is created exclusively and never through a link, flushed to disk and renamed over
// `path`; on POSIX the directory is flushed too. Permissions: on POSIX an existing
// target's mode bits are kept, and a new target gets 0666 less the umask (with the
// directory's default ACL), as any file the process creates, so that readers running as
// other users keep reading lists and hives; on Windows the new file takes the ACL that
// the directory gives new files. On failure `path` is untouched, the temporary file is
// removed and the error names the file and the OS's reason. Temporary files of this
// pattern for `path` older than an hour (left by a killed writer) are removed on the way;
// younger ones may belong to a writer at work and stay.
Status WriteFileAtomically(const std::string& path, std::string_view bytes);

// The two halves of WriteFileAtomically, for a caller that replaces several files in an
// order of its own. WriteStagedFile creates `staged` exclusively and never through a link
// (a taken name is kFileExists), writes all of `bytes` with the permissions
// WriteFileAtomically gives `target`, flushes it to disk, and removes it again when any
// step fails. CommitStagedFile renames `staged` over `target` in one step and makes the
// rename durable.
Status WriteStagedFile(const std::string& staged, const std::string& target, std::string_view bytes);
Status CommitStagedFile(const std::string& staged, const std::string& target);

// WriteStagedFile a piece at a time, for content never held whole. CreateStagedFile
// creates `staged` as WriteStagedFile does; Append writes the next piece; Finish gives the
// file the permissions WriteFileAtomically gives `target`, flushes it to disk and closes
// it. A staged file dropped before Finish succeeded is removed.
class StagedFile {
 public:
  virtual ~StagedFile() = default;
  virtual Status Append(std::string_view bytes) = 0;
  virtual Status Finish() = 0;
};
Result<std::unique_ptr<StagedFile>> CreateStagedFile(const std::string& staged, const std::string& target);

// An exclusive advisory lock, held until the object goes.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// Waits for and takes the exclusive lock on the file `lockPath` (flock on POSIX,
// LockFileEx on Windows), creating it when missing and never through a link. The holder
// removes the file as it lets go, so none stays behind once nobody holds or waits; a
// waiter that then holds a removed file starts again on the one now there. Processes and
// threads exclude each other alike; a thread must not take a lock it already holds.
Result<std::unique_ptr<FileLock>> AcquireFileLock(const std::string& lockPath);

// `count` bytes from the operating system's random source (getrandom / BCryptGenRandom).
Result<std::string> RandomBytes(std::size_t count);

// Writes a secret: a new file holding exactly `bytes` that only its owner may use (POSIX:
// mode 0600; Windows: an ACL that grants Administrators and SYSTEM full access and
// nobody else), created exclusively beside `path`, flushed to disk and put in place in
// one step. With replaceExisting false an existing `path` stays as it is and the error
// is kFileExists. Errors name the file and the OS's reason.
Status WritePrivateFile(const std::string& path, std::string_view bytes, bool replaceExisting);

// Opens `path` for reading and closes it again: nothing when that works, else the OS's
// reason (kFileNotFound or kPathNotFound: nothing of that name; a directory is refused as
// "is a directory"), in a message naming the file. For saying why a read failed.
Status ProbeReadable(const std::string& path);

// Refuses a secret file that others may read (POSIX: any group or other permission bit;
// Windows: accepted, protection is left to the file's ACL).
Status CheckPrivateFile(const std::string& path);

}  // namespace velmora::platform
