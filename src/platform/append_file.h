#pragma once
// Files written by appending, such as the service log. They are opened without following
// a link at the last component of the name, so a link planted in a directory that others
// may write cannot send the writes to another file.
#include <cstddef>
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

// Whether others than the owner may create, replace or remove files in `directory`:
// POSIX: a group or other write permission bit; Windows: not checked (false), protection
// is left to the directory's ACL.
Result<bool> DirectoryWritableByOthers(const std::string& directory);

}  // namespace velmora::platform
