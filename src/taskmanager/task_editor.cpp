// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/task_editor.h"

#include "taskmanager/schedule_items.h"

namespace velmora::taskmanager {

void TaskEditor::FormCreate() {
  dayEnabled = false;
  timeEnabled = false;
}

void TaskEditor::FormActivate() {
  if (CreateMode) {
    groupCaption = "New task";
    windowCaption = "New task creating";
    fields = EditorFields{};
    return;
  }
  groupCaption = "Task description";
  windowCaption = "Task editing";
  // Without a selected entry the fields keep what the previous showing left.
  if (std::optional<std::size_t> index = list_.FirstSelected()) {
    const vtvtask& task = list_.At(*index).task;
    fields = {task.name, task.path, task.freq, task.date, task.time};
  }
}

void TaskEditor::ComboBox1Change(int frequency) {
  fields.frequency = frequency;
  dayEnabled = FrequencyUsesDay(frequency);
  timeEnabled = FrequencyUsesHour(frequency);
}

std::optional<std::string_view> TaskEditor::Button1Click() {
  if (fields.name.empty()) return kNameMissing;
  if (fields.path.empty()) return kFileMissing;
  if (CreateMode) {
    list_.Append(TaskFromFields(), /*checked=*/true);  // a new task is active
  } else if (std::optional<std::size_t> index = list_.FirstSelected()) {
    list_.At(*index).task = TaskFromFields();  // the check mark stays as it was
  }
  return std::nullopt;
}

vtvtask TaskEditor::TaskFromFields() const {
  // Day and hour are stored whether their boxes are enabled or not.
  return {fields.name, fields.path, static_cast<std::int16_t>(fields.frequency),
          static_cast<std::int16_t>(fields.day), static_cast<std::int16_t>(fields.hour)};
}

}  // namespace velmora::taskmanager
