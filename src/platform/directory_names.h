// SPDX-License-Identifier: Apache-2.0
#pragma once
// The names one directory holds, read in one pass, with the kind of each as the directory
// records it: for telling the names a caller knows from the others without a look at each.
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform {

enum class DirectoryEntryKind {
  kFile,       // a regular file
  kDirectory,  // a directory, not a link to one
  kLink,       // a symbolic link (Windows: a reparse point), wherever it leads
  kOther,      // a pipe, device or socket
  kUnknown,    // the directory does not record kinds: only a look at the entry tells
};

// Calls `visit(name, kind)` for every entry of `directory` but "." and "..", in the order
// the directory gives them; a name as paths of this system spell it. An error, naming the
// directory, when it cannot be opened or read to its end; `visit` may then have seen some
// of its names.
Status ForEachDirectoryName(const std::string& directory,
                            const std::function<void(std::string_view name, DirectoryEntryKind kind)>& visit);

}  // namespace velmora::platform
