// SPDX-License-Identifier: Apache-2.0
#pragma once
// The task list vl_tm.xml: UTF-16 LE XML with BOM, root VLTaskList, one Node per task.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/hash_manager.h"
#include "platform/result.h"
#include "shared/seal.h"

namespace velmora {

// One task. name and path are ANSI code page texts.
struct vtvtask {
  std::string name;
  std::string path;
  std::int16_t freq = 0;  // 0 at service start, 1 daily, 2 weekly
  std::int16_t date = 0;  // weekday, 0 = Monday .. 6 = Sunday
  std::int16_t time = 0;  // hour index 0..23
  bool operator==(const vtvtask&) const = default;
};

// A task as the task manager holds it: the task and its check mark.
struct TaskEntry {
  bool checked = false;
  vtvtask task;
  bool operator==(const TaskEntry&) const = default;
};

// The exact bytes of vl_tm.xml for these entries, in order.
std::string SerializeTaskList(const std::vector<TaskEntry>& entries);

// Task manager reading: every Node, checked unless its check is 0 (the rule of both
// readers: only 0 makes a task inactive). Errors name the element. In both readers a
// check attribute that is missing or not an integer is an error.
platform::Result<std::vector<TaskEntry>> ParseTaskListForDesktop(std::string_view xmlBytes);

// Service reading: Nodes whose check is 0 are skipped unread; the others give tasks in
// file order. A missing attribute or a value that is not a signed 16-bit integer is an
// error naming the element.
platform::Result<std::vector<vtvtask>> ParseTaskListForService(std::string_view xmlBytes);

// The task manager's Up and Down on the entry at `index`: Up moves it in front of its
// predecessor (the first entry stays), Down behind its successor (the last entry goes to
// the top). Fewer than two entries, or an index out of range, change nothing.
template <class Entry>
void MoveTaskUp(std::vector<Entry>& entries, std::size_t index) {
  if (entries.size() < 2 || index == 0 || index >= entries.size()) return;
  std::swap(entries[index - 1], entries[index]);
}
template <class Entry>
void MoveTaskDown(std::vector<Entry>& entries, std::size_t index) {
  if (entries.size() < 2 || index >= entries.size()) return;
  if (index + 1 == entries.size())
    std::rotate(entries.begin(), entries.end() - 1, entries.end());  // the last wraps to the top
  else
    std::swap(entries[index], entries[index + 1]);
}

// Why the task list of a directory could not be loaded; the message names the file.
enum class LoadTaskListFailure { SealUnreadable, Mismatch, ParseError };
struct LoadTaskListError {
  LoadTaskListFailure failure;
  std::string message;
};

// The most a task list is read up to: a task takes a few hundred bytes, so no real list
// comes near it, and a file put in the list's place costs the service at most this much
// memory per tick.
inline constexpr std::uint64_t kMaxTaskListBytes = std::uint64_t{16} << 20;

// The entries of vl_tm.xml in `directory` (joined verbatim) when its seal verifies,
// parsed from the very bytes the seal was computed over. A list and seal that are both
// absent are an empty list; either one alone is a failure, and so is a list that is not
// a regular file or holds more than kMaxTaskListBytes.
std::expected<std::vector<TaskEntry>, LoadTaskListError> LoadSealedTaskList(
    CHashManager& hasher, const std::string& directory, std::string_view key);

// XmlNotWritten: neither vl_tm.xml nor its seal changed (also when a task's name or path
// is not valid text in the code page, which would be stored as something else). SealNotWritten: vl_tm.xml holds
// the entries but its seal could not be replaced.
enum class SaveTaskListOutcome { Saved, XmlNotWritten, SealNotWritten };
struct SaveTaskListResult {
  SaveTaskListOutcome outcome;
  std::string message;  // for every failure: what failed, naming the file
};

// Writes vl_tm.xml in `directory` and its seal with WriteSealedFile, under their lock.
SaveTaskListResult SaveTaskList(CHashManager& hasher, const std::string& directory,
                                const std::vector<TaskEntry>& entries, std::string_view key);
// The same for a caller that holds the list's lock (LockSealedFile on TaskListPath)
// since it loaded the list, so that no other writer's change is lost in between.
SaveTaskListResult SaveTaskList(const SealedFileLock& lock, CHashManager& hasher,
                                const std::vector<TaskEntry>& entries, std::string_view key);

// vl_tm.xml in `directory` (joined verbatim).
std::string TaskListPath(const std::string& directory);

}  // namespace velmora
