// SPDX-License-Identifier: Apache-2.0
#pragma once
// Files written by appending, such as the service log. They are opened without following
// a link at the last component of the name, so a link planted in a directory that others
// may write cannot send the writes to another file.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform {

class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Appends `bytes` at the end of the file as it is now. `written` says how many of them
  // reached the file, also when the write fails part way (a full disk, the size limit).
  virtual Status Append(std::string_view bytes, std::size_t& written) = 0;
};

// Opens `path` for appending, creating it when missing, shared for reading and writing.
// A symbolic link (POSIX) or reparse point (Windows) at the last component is refused and
// never followed, and so is anything but a plain file (kAccessDenied). The first call
// makes the file size limit an error of the write (FailWritesBeyondFileSizeLimit), for a
// program that has not done so itself.
Result<std::unique_ptr<AppendFile>> OpenAppendFile(const std::string& path);

// A file of this process alone, for lines that are read back once they are complete (a
// run's log printed at its end): nobody else can open it or plant anything under its
// name, and nothing of it is left when the process ends, however it ends. POSIX: a file
// with no name (O_TMPFILE) in the temporary directory (TMPDIR, else /tmp); where the file
// system has no such files, one created there exclusively (0600, never through a link)
// and unlinked at once. Windows: a file in the temporary directory that only
// Administrators and SYSTEM may open, shared with nobody and deleted when its handle
// closes, which the system does also for a killed process.
class ScratchFile : public AppendFile {
 public:
  // Everything appended so far, from the first byte, handed to `take` a piece at a time.
  virtual Status ReadBack(const std::function<void(std::string_view piece)>& take) = 0;
};
Result<std::unique_ptr<ScratchFile>> CreateScratchFile();

// Whether others than the owner may create, replace or remove files in `directory`:
// POSIX: a group or other write permission bit; Windows: not checked (false), protection
// is left to the directory's ACL.
Result<bool> DirectoryWritableByOthers(const std::string& directory);

}  // namespace velmora::platform
