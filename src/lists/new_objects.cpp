// SPDX-License-Identifier: Apache-2.0
#include "lists/new_objects.h"

#include <algorithm>

#include "shared/seal.h"

namespace velmora {

ListSequence::ListSequence(const ObjectItems& items) : items_(items) {
  const std::vector<ListedDirectory>& directories = items.Directories();
  positions_.reserve(directories.size());
  for (std::size_t k = 0; k < directories.size(); ++k) positions_.push_back(directories[k].position + k);
}

const ListedDirectory* ListSequence::DirectoryAt(std::size_t index) const {
  if (positions_.empty() || index > positions_.back()) return nullptr;  // past the records, as most entries are
  const auto at = std::ranges::lower_bound(positions_, index);
  if (at == positions_.end() || *at != index) return nullptr;
  return &items_.Directories()[static_cast<std::size_t>(at - positions_.begin())];
}

std::size_t ListSequence::EntryAt(std::size_t index) const {
  if (positions_.empty() || index > positions_.back()) return index - positions_.size();
  return index - static_cast<std::size_t>(std::ranges::lower_bound(positions_, index) - positions_.begin());
}

ListedNames::ListedNames(const ObjectItems& items) {
  for (const ListedDirectory& record : items.Directories()) directories_.insert(record.path);
  // The entries of one directory stand together, in order, in the lists make-list writes:
  // their path is looked up once and their names need no sorting.
  const std::vector<ObjectItems::PathRun>& runs = items.PathRuns();
  std::vector<std::vector<std::string_view>*> unordered;
  for (std::size_t run = 0; run < runs.size(); ++run) {
    const std::size_t first = runs[run].first, end = run + 1 < runs.size() ? runs[run + 1].first : items.size();
    std::vector<std::string_view>* names = nullptr;
    for (std::size_t index = first; index < end; ++index) {
      if (items.IsKeyAt(index)) continue;
      if (names == nullptr) {
        names = &namesByPath_[items.PathAt(first)];
        if (!runs[run].namesInOrder || !names->empty()) unordered.push_back(names);
      }
      names->push_back(items.NameAt(index));
    }
  }
  for (std::vector<std::string_view>* names : unordered)
    if (!std::ranges::is_sorted(*names)) std::ranges::sort(*names);
}

std::span<const std::string_view> ListedNames::FilesIn(std::string_view path) const {
  const auto names = namesByPath_.find(path);
  if (names == namesByPath_.end()) return {};
  return names->second;
}

std::vector<std::filesystem::path> OwnFilesOfList(const std::string& listPath) {
  const std::string list = std::filesystem::absolute(listPath).string();
  const std::string seal = SealFileName(list);
  return {list, seal, SealedFileLockName(list), StagedFileName(list), StagedFileName(seal)};
}

}  // namespace velmora
