// SPDX-License-Identifier: Apache-2.0
#pragma once
// Naming the objects to monitor: PATH operands (files, directories, registry keys)
// turned into objects, with what was left out and why.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lists/object_list.h"
#include "lists/object_names.h"
#include "platform/result.h"

namespace velmora {

// "ROOT\SUB\KEY" (or a bare ROOT) where ROOT is a full hive name or one of HKLM, HKCU,
// HKCR, HKU, HKCC, in any case: an object with path = the full upper-case hive name and
// name = the sub-key path. nullopt for any other text.
std::optional<vtvitem> ParseKeyObject(std::string_view text);

// '*' matches any run of characters (separators included), '?' any one character.
bool GlobMatch(std::string_view pattern, std::string_view text);

// The file objects and problems found under the operands.
struct CollectedObjects {
  ObjectNames objects;
  // Every directory listed under a directory operand, the operand itself included, its
  // path ending in its separator; in byte order, each once.
  std::vector<std::string> directories;
  std::vector<std::string> problems;   // "what: why", one per object or folder left out
  std::vector<std::string> unreadableRoots;  // operands among the problems that give nothing at all
  std::vector<std::string> passedOver;  // "what: why" for what is deliberately not listed
};

// The reasons for which CollectObjects passes an entry over, as its passedOver notes give
// them ("what: reason"), each with the words for several of its kind.
struct PassedOverReason {
  std::string_view reason;  // "a link to a directory, not followed"
  std::string_view several;  // "links to directories not followed"
};
inline constexpr PassedOverReason kLinkToDirectory{"a link to a directory, not followed",
                                                   "links to directories not followed"};
inline constexpr PassedOverReason kLinkToNoFile{"a link that leads to no file", "links that lead to no file"};
inline constexpr PassedOverReason kNotRegularFile{"not a regular file (a pipe, device or socket)",
                                                  "pipes, devices or sockets not listed"};
inline constexpr PassedOverReason kPassedOverReasons[] = {kLinkToDirectory, kLinkToNoFile, kNotRegularFile};

// Turns PATH operands into objects, in operand order, each object once:
// - a registry key (ParseKeyObject) as it is;
// - a file (a link to one is followed) as an absolute path split into directory, ending
//   in its separator, and file name;
// - a directory: every regular file below it in byte order of the full path; links to
//   files are listed under their own name, links to directories are not followed, and
//   other kinds of file (pipes, devices, sockets) are skipped.
// A file or directory whose name (pattern without a separator) or full path (pattern
// with one) matches an exclude pattern is left out, directories with all they hold.
// `skipFiles` (the list being written and its seal) are never listed. A missing or
// unreadable operand (a file that cannot be opened, a directory that cannot be listed)
// is a problem and an unreadable root; a directory below that cannot be listed and an
// entry that cannot be examined (a path too long, say) are problems. Links to
// directories, links that lead nowhere, pipes, devices and sockets are passed over,
// each named with its reason, so nothing under an operand goes unmentioned; the problems
// and passed-over entries under a directory operand are in byte order. Directories are
// listed on up to `workers` threads; the result is the same for any number.
CollectedObjects CollectObjects(const std::vector<std::string>& operands,
                                const std::vector<std::string>& excludes,
                                const std::vector<std::filesystem::path>& skipFiles, unsigned workers = 1);

// What a list holds, as FindAppeared asks it.
class ListedObjects {
 public:
  virtual ~ListedObjects() = default;
  // The names of the files the list holds directly in the directory `path` (ending in its
  // separator), in byte order.
  virtual std::span<const std::string_view> FilesIn(std::string_view path) const = 0;
  // Whether the list records the directory `path`.
  virtual bool HasDirectory(std::string_view path) const = 0;
};

// What appeared under a directory record since its list was made, as CollectObjects would
// find it now with the record's excludes: the files directly in the directory that the
// list does not hold, and the directories below it that it does not record, with every
// file they hold. Each in byte order.
struct AppearedObjects {
  std::vector<std::string> files;        // full names
  std::vector<std::string> directories;  // paths ending in their separator
};
// An error when the directory itself cannot be listed (kPathNotFound when it is gone).
platform::Result<AppearedObjects> FindAppeared(const ListedDirectory& record, const ListedObjects& listed,
                                               const std::vector<std::filesystem::path>& skipFiles);

}  // namespace velmora
