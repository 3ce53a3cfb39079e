// SPDX-License-Identifier: Apache-2.0
#pragma once
// Looks at a file for saying why a read failed and whether a secret is kept private.
#include <string>
#include <utility>

#include "platform/input_file.h"
#include "platform/result.h"

namespace velmora::platform {

// Opens `path` as InputFile::OpenRegular does and closes it again: nothing when that
// works, else the reason, in a message naming the file (kFileNotFound or kPathNotFound:
// nothing of that name; a directory, pipe, device or socket is refused saying what it is).
// For saying why a read failed.
inline Status ProbeReadable(const std::string& path) {
  auto file = InputFile::OpenRegular(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return {};
}

// Refuses a secret file, open as `file` under the name `path`, that others may read or
// could replace. POSIX: the file, looked at through its handle, must belong to the user
// running the program or to root and give no permission to group or others; every
// directory on the way to it, along `path` and along its real location, must belong to
// that user or root and let only its owner write, unless its sticky bit is set (others
// may then add names but not rename or remove those of others); a link on the way must
// belong to that user or root. Each refusal says what is wrong and how to mend it.
// Windows: accepted, protection is left to the file's ACL.
Status CheckPrivateFile(const InputFile& file, const std::string& path);

// The same check of the file `path` opens as, after opening it as OpenRegular does.
inline Status CheckPrivateFile(const std::string& path) {
  auto file = InputFile::OpenRegular(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return CheckPrivateFile(*file, path);
}

}  // namespace velmora::platform
