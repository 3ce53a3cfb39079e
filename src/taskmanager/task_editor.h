// SPDX-License-Identifier: Apache-2.0
#pragma once
// The task editor's behaviour, shared by every view of the dialog. The editor owns the
// values its controls show; a view writes each change the administrator makes into
// `fields`, calls the handlers, and shows `fields`, the enabled flags and the captions
// afterwards. The dialog is created once and reused, so everything here carries over
// from one showing to the next unless a handler says otherwise.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "taskmanager/task_entries.h"

namespace velmora::taskmanager {

inline constexpr std::string_view kNameMissing = "Name is not specified!";
inline constexpr std::string_view kFileMissing = "File with objects is not selected!";
inline constexpr std::string_view kNotificationCaption = "Notification";
inline constexpr std::string_view kObjectListFilterName = "Velmora XML";
inline constexpr std::string_view kObjectListFilterPattern = "*.xml";
inline constexpr std::string_view kOpenDialogTitle = "Open";

struct EditorFields {
  std::string name;       // Edit2
  std::string path;       // Edit1, filled only from the file dialog
  int frequency = 0;      // ComboBox1 index
  int day = 0;            // ComboBox2 index
  int hour = 0;           // ComboBox3 index
};

class TaskEditor {
 public:
  explicit TaskEditor(TaskEntries& list) : list_(list) {}

  // True: Save appends a new task. False: Save changes the first selected entry.
  bool CreateMode = false;

  EditorFields fields;
  bool dayEnabled = false;   // ComboBox2
  bool timeEnabled = false;  // ComboBox3
  std::string groupCaption;  // GroupBox1
  std::string windowCaption;

  // Once, when the dialog is created: the day and time boxes start disabled.
  void FormCreate();
  // Each showing: captions and fields for the mode. The enabled flags are left alone.
  void FormActivate();
  // The administrator picked a frequency: it decides which of day and time apply.
  void ComboBox1Change(int frequency);
  // A file chosen in the file dialog; a cancelled dialog calls nothing.
  void FileChosen(std::string path) { fields.path = std::move(path); }
  // Save: the validation message to show (the dialog stays open), or nullopt when the
  // list was updated and the dialog closes.
  std::optional<std::string_view> Button1Click();

 private:
  vtvtask TaskFromFields() const;
  TaskEntries& list_;
};

}  // namespace velmora::taskmanager
