// SPDX-License-Identifier: Apache-2.0
#pragma once
// What both backends' directory listings must give: every name but "." and ".." once, with
// the kind the entry has, and an error naming a directory that cannot be listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/directory_names.h"
#include "support/files.h"

namespace velmora::platform::testing {

using NamedKinds = std::map<std::string, DirectoryEntryKind>;

// Lists `dir`; an entry whose kind the directory does not record is left out of the
// comparison by the caller's choice of file system, so none is expected here.
inline NamedKinds ListedKinds(const std::filesystem::path& dir) {
  NamedKinds found;
  const Status listed = ForEachDirectoryName(dir.string(), [&](std::string_view name, DirectoryEntryKind kind) {
    EXPECT_TRUE(found.emplace(std::string(name), kind).second) << "named twice: " << name;
  });
  EXPECT_TRUE(listed.has_value()) << listed.error().message;
  return found;
}

// Files and a directory, then what `more` adds; and a directory that is not there.
inline void ExpectEveryNameWithItsKind(const std::filesystem::path& dir, NamedKinds more = {}) {
  velmora::testing::WriteBytes(dir / "a file", "a");
  velmora::testing::WriteBytes(dir / "b.txt", "b");
  std::filesystem::create_directory(dir / "sub");
  NamedKinds expected = {{"a file", DirectoryEntryKind::kFile},
                         {"b.txt", DirectoryEntryKind::kFile},
                         {"sub", DirectoryEntryKind::kDirectory}};
  expected.merge(more);
  EXPECT_EQ(ListedKinds(dir), expected);

  const std::string gone = (dir / "not there").string();
  const Status listed = ForEachDirectoryName(gone, [](std::string_view, DirectoryEntryKind) {});
  ASSERT_FALSE(listed.has_value());
  EXPECT_NE(listed.error().message.find(gone), std::string::npos) << listed.error().message;
}

}  // namespace velmora::platform::testing
