// SPDX-License-Identifier: Apache-2.0
#include "lists/object_names.h"

#include <algorithm>
#include <thread>
#include <tuple>

namespace velmora {

vtvitem ObjectNames::operator[](std::size_t index) const {
  const Entry& entry = entries_[index];
  const std::string_view text = Text(entry);
  vtvitem object;
  object.path = text.substr(0, entry.pathLength);
  object.name = text.substr(entry.pathLength);
  object.obj = entry.obj;
  return object;
}

void ObjectNames::Add(std::string_view text, std::size_t pathLength, bool obj) {
  entries_.push_back({text_.size(), static_cast<std::uint32_t>(pathLength),
                      static_cast<std::uint32_t>(text.size() - pathLength), obj});
  text_.append(text);
}

bool ObjectNames::Before(const Entry& a, const Entry& b) const { return Text(a) < Text(b); }

void ObjectNames::SortFrom(std::size_t first) {
  std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(first), entries_.end(),
            [this](const Entry& a, const Entry& b) { return Before(a, b); });
}

void ObjectNames::AppendMerged(const std::vector<ObjectNames>& sortedRuns) {
  std::size_t entryCount = entries_.size(), textBytes = text_.size();
  for (const ObjectNames& run : sortedRuns) {
    entryCount += run.entries_.size();
    textBytes += run.text_.size();
  }
  entries_.reserve(entryCount);
  text_.reserve(textBytes);
  std::vector<std::size_t> bounds{entries_.size()};
  for (const ObjectNames& run : sortedRuns) {
    const std::uint64_t shift = text_.size();
    text_.append(run.text_);
    for (Entry entry : run.entries_) {
      entry.offset += shift;
      entries_.push_back(entry);
    }
    bounds.push_back(entries_.size());
  }
  // Neighbouring runs merged pairwise until one is left; the merges of a round touch
  // separate ranges, so all but the last run on threads of their own.
  const auto at = [&](std::size_t index) { return entries_.begin() + static_cast<std::ptrdiff_t>(index); };
  const auto merge = [&](std::size_t from, std::size_t middle, std::size_t to) {
    std::inplace_merge(at(from), at(middle), at(to), [this](const Entry& a, const Entry& b) { return Before(a, b); });
  };
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged{bounds[0]};
    {
      std::vector<std::jthread> merging;
      for (std::size_t i = 0; i + 2 < bounds.size(); i += 2) {
        if (i + 4 < bounds.size())
          merging.emplace_back(merge, bounds[i], bounds[i + 1], bounds[i + 2]);
        else
          merge(bounds[i], bounds[i + 1], bounds[i + 2]);
        merged.push_back(bounds[i + 2]);
      }
    }
    if (bounds.size() % 2 == 0) merged.push_back(bounds.back());
    bounds = std::move(merged);
  }
}

void ObjectNames::DropRepeats() {
  // Kind, path and name name an object: the same text may split into path and name only
  // one way, at the last separator or after the hive name.
  const auto key = [this](std::uint32_t index) {
    const Entry& entry = entries_[index];
    return std::tuple(entry.obj, entry.pathLength, Text(entry));
  };
  std::vector<std::uint32_t> order(entries_.size());
  for (std::uint32_t index = 0; index < order.size(); ++index) order[index] = index;
  std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  std::vector<bool> repeated(entries_.size());
  for (std::size_t at = 1; at < order.size(); ++at)
    if (key(order[at]) == key(order[at - 1])) repeated[order[at]] = true;
  std::size_t kept = 0;
  for (std::size_t index = 0; index < entries_.size(); ++index)
    if (!repeated[index]) entries_[kept++] = entries_[index];
  entries_.resize(kept);
}

}  // namespace velmora
