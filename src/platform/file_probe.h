#pragma once
// Looks at a file by name, for saying why a read failed and whether a secret is kept private.
#include <string>

#include "platform/result.h"

namespace velmora::platform {

// Opens `path` for reading and closes it again: nothing when that works, else the OS's
// reason (kFileNotFound or kPathNotFound: nothing of that name; a directory is refused as
// "is a directory"), in a message naming the file. For saying why a read failed.
Status ProbeReadable(const std::string& path);

// Refuses a secret file that others may read (POSIX: any group or other permission bit;
// Windows: accepted, protection is left to the file's ACL).
Status CheckPrivateFile(const std::string& path);

}  // namespace velmora::platform
