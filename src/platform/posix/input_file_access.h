// SPDX-License-Identifier: Apache-2.0
#pragma once
// The backend's way into an InputFile: its descriptor, and what its open's fstat found.
#include <sys/stat.h>

#include "platform/input_file.h"

namespace velmora::platform {

struct InputFileAccess {
  using Looked = InputFile::Looked;

  static int Handle(const InputFile& file) { return static_cast<int>(file.handle_); }
  static const Looked& LookedAt(const InputFile& file) { return file.looked_; }

  static Looked From(const struct stat& info) {
    return {.known = true,
            .mode = info.st_mode,
            .owner = info.st_uid,
            .group = info.st_gid,
            .device = info.st_dev,
            .inode = info.st_ino,
            .links = info.st_nlink,
            .modified = info.st_mtim.tv_sec,
            .modifiedNanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
  }
};

}  // namespace velmora::platform
