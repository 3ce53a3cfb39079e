// SPDX-License-Identifier: Apache-2.0
#pragma once
// The backend's way into an InputFile: its HANDLE, and what its open's look at the file
// (GetFileInformationByHandle) found.
#include <windows.h>

#include "platform/input_file.h"

namespace velmora::platform {

struct InputFileAccess {
  using Looked = InputFile::Looked;

  static HANDLE Handle(const InputFile& file) { return reinterpret_cast<HANDLE>(file.handle_); }
  static const Looked& LookedAt(const InputFile& file) { return file.looked_; }

  static Looked From(const BY_HANDLE_FILE_INFORMATION& info) {
    return {.known = true,
            .mode = info.dwFileAttributes,
            .device = info.dwVolumeSerialNumber,
            .inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
            .links = info.nNumberOfLinks,
            .modified = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                                  info.ftLastWriteTime.dwLowDateTime)};
  }
};

}  // namespace velmora::platform
