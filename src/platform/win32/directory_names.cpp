// SPDX-License-Identifier: Apache-2.0
// The names of a directory through the standard library's directory iterator, which
// spells them as every other path of this system and keeps the kinds the listing gives.
#include "platform/directory_names.h"

#include <filesystem>
#include <system_error>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

DirectoryEntryKind KindOf(const fs::directory_entry& entry) {
  std::error_code error;
  if (entry.is_symlink(error)) return DirectoryEntryKind::kLink;
  if (error) return DirectoryEntryKind::kUnknown;
  const fs::file_type type = entry.status(error).type();
  if (error) return DirectoryEntryKind::kUnknown;
  if (type == fs::file_type::directory) return DirectoryEntryKind::kDirectory;
  return type == fs::file_type::regular ? DirectoryEntryKind::kFile : DirectoryEntryKind::kOther;
}

}  // namespace

Status ForEachDirectoryName(const std::string& directory,
                            const std::function<void(std::string_view name, DirectoryEntryKind kind)>& visit) {
  std::error_code error;
  fs::directory_iterator it(directory, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error))
    visit(it->path().filename().string(), KindOf(*it));
  if (error) return Fail(errc::kAccessDenied, "cannot list " + directory + ": " + error.message());
  return {};
}

}  // namespace velmora::platform
