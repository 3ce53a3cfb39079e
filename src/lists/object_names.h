// SPDX-License-Identifier: Apache-2.0
#pragma once
// Object names held compactly for lists of millions of objects: every name in one
// buffer, sorted and merged in place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lists/object_list.h"

namespace velmora {

// Objects named compactly: every name in one buffer, handed out as vtvitem values (name,
// path and obj set; hash empty) by index, in the order they were added.
class ObjectNames {
 public:
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  vtvitem operator[](std::size_t index) const;
  bool IsKey(std::size_t index) const { return entries_[index].obj; }
  // The path and name of the object at `index` as one text (a file's full name).
  std::string_view FullName(std::size_t index) const { return Text(entries_[index]); }

  // `text` is the path followed by the name; the path is its first `pathLength` bytes.
  void Add(std::string_view text, std::size_t pathLength, bool obj);
  // Sorts the objects from `first` on in byte order of path + name.
  void SortFrom(std::size_t first);
  // Adds the objects of the runs, each sorted, behind these, merged into one sorted run.
  void AppendMerged(const std::vector<ObjectNames>& sortedRuns);
  // Keeps the first of each object named more than once, the rest in their order.
  void DropRepeats();

 private:
  struct Entry {
    std::uint64_t offset;  // of path + name in text_
    std::uint32_t pathLength;
    std::uint32_t nameLength;
    bool obj;
  };
  bool Before(const Entry& a, const Entry& b) const;
  std::string_view Text(const Entry& entry) const { return {text_.data() + entry.offset, entry.pathLength + entry.nameLength}; }
  std::string text_;
  std::vector<Entry> entries_;
};

}  // namespace velmora
