// SPDX-License-Identifier: Apache-2.0
// The names of a directory through readdir(3), kinds from d_type: no look at any entry and
// no path made for one.
#include "platform/directory_names.h"

#include <dirent.h>

#include <cerrno>
#include <memory>

#include "platform/posix/errors.h"

namespace velmora::platform {
namespace {

DirectoryEntryKind KindOf(unsigned char type) {
  switch (type) {
    case DT_REG: return DirectoryEntryKind::kFile;
    case DT_DIR: return DirectoryEntryKind::kDirectory;
    case DT_LNK: return DirectoryEntryKind::kLink;
    case DT_UNKNOWN: return DirectoryEntryKind::kUnknown;
    default: return DirectoryEntryKind::kOther;
  }
}

}  // namespace

Status ForEachDirectoryName(const std::string& directory,
                            const std::function<void(std::string_view name, DirectoryEntryKind kind)>& visit) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
  if (!listing) return std::unexpected(posix::ErrnoError(errno, "cannot list", directory));
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(posix::ErrnoError(errno, "cannot list", directory));
      return {};
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    visit(name, KindOf(entry->d_type));
  }
}

}  // namespace velmora::platform
