// SPDX-License-Identifier: Apache-2.0
#pragma once
// TaskManagerSession, the main window's task list shared by every view: where the list
// lives, loading it at start-up, saving it, and the texts that report both. A view shows `Entries()`,
// reports selection and check changes into it, and shows each Report it gets back.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/hash_manager.h"
#include "platform/registry.h"
#include "taskmanager/task_entries.h"

namespace velmora::taskmanager {

inline constexpr std::string_view kMainWindowCaption = "Velmora - Task Manager";
inline constexpr std::string_view kTaskListColumn = "Task list";
inline constexpr std::string_view kTaskListSaved = "Task list is saved";
inline constexpr std::string_view kTaskListNotSaved = "Task list is not saved";

// The main window's caption: marked with a leading "*" while the list has unsaved changes.
std::string MainWindowCaption(bool modified);

// What a view shows after a command. Both parts may be absent.
struct Report {
  std::optional<std::string> status;  // replaces the status bar's line
  std::optional<std::string> error;   // shown in an error message box
};

// Asked before a save would replace a task list that could not be loaded; the text
// names the file. True means go ahead.
using ConfirmOverwrite = std::function<bool(const std::string& question)>;

// What the disabled description group shows for an entry.
struct Description {
  std::string path;  // Edit1
  int frequency;     // ComboBox1 index, -1 for none
  int day;           // ComboBox2 index, -1 for none
  int hour;          // ComboBox3 index, -1 for none
};
Description Describe(const vtvtask& task);

class TaskManagerSession {
 public:
  // programDirectory: the running program's own directory (with its trailing
  // separator), the fallback task-list directory and the default home of the seal key.
  TaskManagerSession(platform::Registry& registry, std::string programDirectory);

  TaskEntries& Entries() { return entries_; }
  // Edit task opens the editor only when the list has entries (none need be selected).
  bool EditTaskOpensEditor() const { return entries_.Count() != 0; }
  const TaskEntries& Entries() const { return entries_; }
  // True while the entries (tasks, order and check marks; not the selection) differ from
  // what was last loaded or saved.
  bool Modified() const { return entries_.ToTaskEntries() != stored_; }
  const std::string& TaskListDirectory() const { return directory_; }
  std::string TaskListPath() const;
  std::string SealPath() const;

  // Start-up: finds the task-list directory (creating the key and writing the value
  // back when needed), loads the seal key, and reads the task list when its seal
  // matches. On any failure the list stays empty.
  Report LoadTaskList();

  // Writes the list and its seal. Refused without a usable seal key, and when the
  // configuration could not be read at start-up (where the list belongs is unknown).
  // When the start-up load failed and a task list file exists, `confirm` is asked first;
  // a No leaves both files untouched. Only a save that wrote both files ends Modified().
  Report SaveTaskList(const ConfirmOverwrite& confirm);

 private:
  platform::Registry& registry_;
  std::string programDirectory_;
  std::string directory_;
  std::optional<std::string> key_;
  std::string keyProblem_;
  std::optional<std::string> configurationProblem_;  // why the task-list directory is unknown
  bool loadFailed_ = false;
  CHashManager hasher_;
  TaskEntries entries_;
  std::vector<TaskEntry> stored_;  // the entries as last loaded or saved
};

}  // namespace velmora::taskmanager
