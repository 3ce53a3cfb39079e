// SPDX-License-Identifier: Apache-2.0
#pragma once
// What appeared in a list's directories since it was made: the list's entries and its
// directory records in one sequence, in list order, and the names the list holds, looked
// up in place.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lists/object_collection.h"
#include "lists/object_list.h"

namespace velmora {

// The verified entries and the directory records of a list in one sequence, in list order.
class ListSequence {
 public:
  explicit ListSequence(const ObjectItems& items);
  std::size_t size() const { return items_.size() + positions_.size(); }
  // The directory record at `index`, or nullptr when an entry stands there.
  const ListedDirectory* DirectoryAt(std::size_t index) const;
  // The number of the entry at `index`, where no directory record stands.
  std::size_t EntryAt(std::size_t index) const;

 private:
  const ObjectItems& items_;
  std::vector<std::size_t> positions_;  // each directory record's index in the sequence
};

// The files and directories a list names, to tell a new file from a listed one. Holds
// views into `items`, which must outlive it.
class ListedNames final : public ListedObjects {
 public:
  explicit ListedNames(const ObjectItems& items);
  std::span<const std::string_view> FilesIn(std::string_view path) const override;
  bool HasDirectory(std::string_view path) const override { return directories_.contains(path); }

 private:
  std::unordered_map<std::string_view, std::vector<std::string_view>> namesByPath_;  // each sorted
  std::unordered_set<std::string_view> directories_;
};

// The files of the list `listPath` itself, which are never its objects: the list, its
// seal, its writers' lock and the staged replacements of list and seal.
std::vector<std::filesystem::path> OwnFilesOfList(const std::string& listPath);

}  // namespace velmora
