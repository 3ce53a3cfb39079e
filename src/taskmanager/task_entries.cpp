// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/task_entries.h"

#include <algorithm>

namespace velmora::taskmanager {

void TaskEntries::Assign(const std::vector<TaskEntry>& entries) {
  entries_.clear();
  entries_.reserve(entries.size());
  for (const TaskEntry& entry : entries) Append(entry.task, entry.checked);
}

std::vector<TaskEntry> TaskEntries::ToTaskEntries() const {
  std::vector<TaskEntry> out;
  out.reserve(entries_.size());
  // The selected flag is dropped here, so merely selecting an entry doesn't make the list count as
  // modified.
  for (const ListEntry& entry : entries_) out.push_back({entry.checked, entry.task});
  return out;
}

void TaskEntries::Append(const vtvtask& task, bool checked) {
  entries_.push_back({checked, false, task});
}

std::optional<std::size_t> TaskEntries::FirstSelected() const {
  auto it = std::ranges::find_if(entries_, &ListEntry::selected);
  if (it == entries_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - entries_.begin());
}

void TaskEntries::MoveFirstSelectedDown() {
  // With entries 1 and 3 selected only entry 1 moves, whereas DeleteSelected removes both.
  if (const std::optional<std::size_t> index = FirstSelected()) MoveTaskDown(entries_, *index);
}

void TaskEntries::MoveFirstSelectedUp() {
  if (const std::optional<std::size_t> index = FirstSelected()) MoveTaskUp(entries_, *index);
}

void TaskEntries::DeleteSelected() { std::erase_if(entries_, &ListEntry::selected); }

}  // namespace velmora::taskmanager
