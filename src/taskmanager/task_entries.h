// SPDX-License-Identifier: Apache-2.0
#pragma once
// The task list as the main window holds it: entries in display order, each with its
// task, its check mark and whether it is selected. Views mirror this list and report
// selection and check changes back into it; every command works on it.
#include <cstddef>
#include <optional>
#include <vector>

#include "shared/task_list.h"

namespace velmora::taskmanager {

struct ListEntry {
  bool checked = false;
  bool selected = false;
  vtvtask task;
  bool operator==(const ListEntry&) const = default;
};

class TaskEntries {
 public:
  const std::vector<ListEntry>& Entries() const { return entries_; }
  std::size_t Count() const { return entries_.size(); }
  ListEntry& At(std::size_t index) { return entries_.at(index); }
  const ListEntry& At(std::size_t index) const { return entries_.at(index); }

  // Replaces the whole list; nothing is selected afterwards.
  void Assign(const std::vector<TaskEntry>& entries);
  // The entries as the task list file stores them, in display order.
  std::vector<TaskEntry> ToTaskEntries() const;

  // Adds an unselected entry at the end.
  void Append(const vtvtask& task, bool checked);

  // The first selected entry in list order.
  std::optional<std::size_t> FirstSelected() const;

  // Down: the first selected entry moves behind its next one; the last entry wraps to
  // the top. Up: it moves in front of its previous one; the first stays. Both do
  // nothing with fewer than two entries or none selected. The moved entry keeps its
  // check mark, its task and its selection.
  void MoveFirstSelectedDown();
  void MoveFirstSelectedUp();

  // Removes every selected entry at once.
  void DeleteSelected();

 private:
  std::vector<ListEntry> entries_;
};

}  // namespace velmora::taskmanager
