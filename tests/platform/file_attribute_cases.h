// SPDX-License-Identifier: Apache-2.0
#pragma once
// What both backends' attribute tests share: reading a name's attributes as a check does,
// and running a table of changes, each of which must change its own attributes and no other.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_attributes.h"
#include "platform/hex.h"
#include "support/files.h"

namespace velmora::platform::testing {

// Stands in for SHA-256: the bytes themselves in hex, so a test sees what was digested.
inline std::string HexDigest(std::string_view bytes) { return HexText(bytes); }

using Attributes = std::map<FileAttribute, std::string>;

// The attributes of `path` as a check reads them: through the open file where the name
// opens as a regular file, else by name. Each at most once, in FileAttribute order.
inline Attributes ReadAttributes(const std::filesystem::path& path,
                                 FileAttributeSet wanted = SupportedFileAttributes()) {
  auto file = InputFile::OpenRegular(path.string());
  auto values = ReadFileAttributes(path.string(), wanted, HexDigest, file ? &*file : nullptr);
  EXPECT_TRUE(values) << path << ": " << values.error().message;
  Attributes attributes;
  if (!values) return attributes;
  for (const auto& [attribute, text] : *values) {
    EXPECT_TRUE(attributes.empty() || attributes.rbegin()->first < attribute)
        << "out of order or twice: " << FileAttributeName(attribute);
    attributes.emplace(attribute, text);
  }
  return attributes;
}

inline std::string Names(const std::set<FileAttribute>& attributes) {
  std::string names;
  for (FileAttribute attribute : attributes) {
    if (!names.empty()) names += ',';
    names += FileAttributeName(attribute);
  }
  return names.empty() ? "(none)" : names;
}

// The attributes whose value differs, also by being there in one read only.
inline std::set<FileAttribute> Changed(const Attributes& before, const Attributes& after) {
  std::set<FileAttribute> changed;
  for (const auto& [attribute, text] : before)
    if (!after.contains(attribute) || after.at(attribute) != text) changed.insert(attribute);
  for (const auto& [attribute, text] : after)
    if (!before.contains(attribute)) changed.insert(attribute);
  return changed;
}

using InDirectory = std::function<void(const std::filesystem::path& dir)>;

// A change made in a fresh directory; the name `read` in it is read before and after.
struct AttributeChange {
  const char* what;
  InDirectory make;
  std::set<FileAttribute> changes;
  const char* read = "file";
  InDirectory before = nullptr;  // the state before, beyond what every case starts from
  // Why this system, or this user, cannot make the change ("" when it can).
  std::function<std::string(const std::filesystem::path& dir)> unavailable = nullptr;
};

// Each change in a directory `prepare` fills: every supported attribute of `read` is read
// before and after, and exactly the change's own differ. A change that cannot be made here
// is left out, saying why.
inline void ExpectEachChangeChangesItsOwn(std::span<const AttributeChange> changes, const InDirectory& prepare) {
  for (const AttributeChange& change : changes) {
    SCOPED_TRACE(change.what);
    const velmora::testing::TempDir dir;
    prepare(dir.path());
    if (change.before) change.before(dir.path());
    if (const std::string why = change.unavailable ? change.unavailable(dir.path()) : ""; !why.empty()) {
      std::cout << "[  SKIPPED ] " << change.what << ": " << why << "\n";
      continue;
    }
    const Attributes before = ReadAttributes(dir.path() / change.read);
    change.make(dir.path());
    EXPECT_EQ(Names(Changed(before, ReadAttributes(dir.path() / change.read))), Names(change.changes));
    // What a change leaves read-only (on Windows) could not be removed with the directory.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path(), ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow,
                                   ignored);
  }
}

}  // namespace velmora::platform::testing
