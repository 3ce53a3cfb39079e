// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/main_form.h"

#include <algorithm>
#include <utility>

#include "taskmanager/service_status_display.h"

namespace velmora::taskmanager {

MainForm::MainForm(platform::Platform& platform, std::string programDirectory)
    : platform_(platform), session_(*platform.registry, std::move(programDirectory)) {}

void MainForm::LoadAndShowTaskList() {
  Report loaded = session_.LoadTaskList();
  startupError_ = std::move(loaded.error);
  // A moved-from optional still holds a value, so without this reset ShowReport would open an
  // error box for the emptied text.
  loaded.error.reset();
  ShowReport(loaded);
  ShowEntries();
  ShowModifiedCaption();
}

void MainForm::FormShown() {
  if (!startupError_) return;
  const std::string error = std::move(*startupError_);
  // Cleared before the box opens, so a second FormShown, even one arriving while the box is up,
  // finds nothing to show.
  startupError_.reset();
  ShowError(error);
}

void MainForm::ShowReport(const Report& report) {
  if (report.status) ShowStatus(*report.status);
  if (report.error) ShowError(*report.error);
}

void MainForm::ShowModifiedCaption() { ShowCaption(MainWindowCaption(session_.Modified())); }

void MainForm::ShowUnsavedChanges() {
  ShowModifiedCaption();
  if (session_.Modified()) ShowStatus(std::string(kTaskListNotSaved));
}

void MainForm::ShowChangedEntries() {
  ShowEntries();
  ShowUnsavedChanges();
}

void MainForm::ShowSelectedDescription() {
  const TaskEntries& entries = session_.Entries();
  if (std::optional<std::size_t> first = entries.FirstSelected())
    ShowDescription(Describe(entries.At(*first).task));
}

void MainForm::ShowEditor(bool createMode) {
  RunEditor(createMode);
  ShowChangedEntries();
}

void MainForm::ToolButton11Click() { ShowEditor(true); }

void MainForm::ToolButton6Click() {
  if (!session_.EditTaskOpensEditor()) return;
  ShowEditor(false);
  ShowSelectedDescription();
}

void MainForm::ToolButton2Click() {
  session_.Entries().DeleteSelected();
  ShowChangedEntries();
}

void MainForm::ToolButton5Click() {
  ShowReport(session_.SaveTaskList([this](const std::string& question) { return Ask(question); }));
  ShowModifiedCaption();
}

void MainForm::ToolButton3Click() {
  session_.Entries().MoveFirstSelectedDown();
  ShowChangedEntries();
  ShowSelectedDescription();
}

void MainForm::ToolButton1Click() {
  session_.Entries().MoveFirstSelectedUp();
  ShowChangedEntries();
  ShowSelectedDescription();
}

void MainForm::ToolButton4Click() { CloseForm(); }

void MainForm::Timer1Timer() {
  if (std::optional<std::string> line = QueryServiceStatusLine(*platform_.services))
    ShowServiceStatus(*line);
}

void MainForm::VirtualStringTree1Checked(std::size_t index, bool checked) {
  TaskEntries& entries = session_.Entries();
  // A stale index, or a state the entry already has, returns before the status line is touched.
  // The list is not redrawn afterwards, as the control already shows the new mark.
  if (index >= entries.Count() || entries.At(index).checked == checked) return;
  entries.At(index).checked = checked;
  ShowUnsavedChanges();
}

bool MainForm::FormCloseQuery() {
  if (!session_.Modified()) return true;
  switch (AskSaveChanges(std::string(kSaveChangesQuestion))) {
    case SaveChangesAnswer::Yes:
      ToolButton5Click();
      return !session_.Modified();  // a failed or refused save keeps the window open
    case SaveChangesAnswer::No:
      return true;
    case SaveChangesAnswer::Cancel:
      return false;
  }
  // Reached only by a value outside the three answers; the window then stays open and keeps the
  // changes.
  return false;
}

namespace {

std::string_view KeyName(Key key) {
  switch (key) {
    case Key::Insert: return "Insert";
    case Key::Enter: return "Enter";
    case Key::F2: return "F2";
    case Key::Delete: return "Delete";
    case Key::S: return "S";
    case Key::Down: return "Down";
    case Key::Up: return "Up";
    case Key::F4: return "F4";
  }
  return {};
}

}  // namespace

std::string ShortcutText(const Shortcut& shortcut) {
  std::string text;
  // Ctrl goes before Alt whatever the table says: {Key::F4, false, true} skips the first prefix
  // and gives "Alt+F4".
  if (shortcut.control) text += "Ctrl+";
  if (shortcut.alt) text += "Alt+";
  return text += KeyName(shortcut.key);
}

std::string ToolTipText(std::string_view hint, int button) {
  // The search stops at the first match, so the order of kShortcuts matters: button 6 finds Enter
  // before F2 and gets "Edit task (Enter)". A button without a shortcut keeps the bare hint.
  const auto first = std::ranges::find(kShortcuts, button, &ShortcutSpec::button);
  if (first == kShortcuts.end()) return std::string(hint);
  return std::string(hint) + " (" + ShortcutText(first->keys) + ")";
}

}  // namespace velmora::taskmanager
