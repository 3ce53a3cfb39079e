// SPDX-License-Identifier: Apache-2.0
// The names of the attributes, the same on both backends.
#include <array>

#include "platform/file_attributes.h"

namespace velmora::platform {
namespace {

// Translates attributes to names and back through one table indexed by enum value, whose size this
// check ties to the last enumerator.
static_assert(static_cast<std::size_t>(FileAttribute::kStreams) + 1 == kFileAttributeCount);

// Keep the enum's order; a missing entry would still compile and leave an empty name at the end.
constexpr std::array<std::string_view, kFileAttributeCount> kNames = {
    "type", "link", "mode", "owner", "group", "mtime", "inode", "links", "xattrs", "acl", "flags", "streams"};

}  // namespace

std::string_view FileAttributeName(FileAttribute attribute) { return kNames[static_cast<std::size_t>(attribute)]; }

std::optional<FileAttribute> FileAttributeNamed(std::string_view name) {
  // The match is exact, including letter case.
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<FileAttribute>(i);
  return std::nullopt;
}

}  // namespace velmora::platform
