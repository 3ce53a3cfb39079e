// SPDX-License-Identifier: Apache-2.0
#pragma once
// TForm1's behaviour behind its toolbar, its keys, its status timer and its closing, the
// same in every view. A view's TForm1 derives from MainForm, builds its toolbar from
// kToolButtons and its keys from kShortcuts, calls the handlers from its events and
// supplies the showing (the pure virtual functions).
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "taskmanager/task_manager_session.h"
#include "taskmanager/toolbar_images.h"

namespace velmora::taskmanager {

// The answers to the question asked before unsaved changes would be dropped.
enum class SaveChangesAnswer { Yes, No, Cancel };
inline constexpr std::string_view kSaveChangesQuestion = "Save the changes to the task list?";

class MainForm {
 public:
  MainForm(platform::Platform& platform, std::string programDirectory);
  MainForm(const MainForm&) = delete;
  MainForm& operator=(const MainForm&) = delete;

  TaskManagerSession& Session() { return session_; }
  const TaskManagerSession& Session() const { return session_; }

  void ToolButton11Click();  // New task: the editor in create mode
  void ToolButton6Click();   // Edit task: the editor on the first selected entry
  void ToolButton2Click();   // Delete task: every selected entry
  void ToolButton5Click();   // Save task list
  void ToolButton3Click();   // Down
  void ToolButton1Click();   // Up
  void ToolButton4Click();   // Exit: closes the window as its close box does
  // Status timer tick: the service status line, when the query gives a new one.
  void Timer1Timer();
  // The list's check box of the entry at `index` was toggled (click or Space).
  void VirtualStringTree1Checked(std::size_t index, bool checked);
  // An entry was double-clicked: Edit task.
  void VirtualStringTree1DblClick() { ToolButton6Click(); }
  // The window is about to close (Exit, close box, Alt+F4): true lets it close. With
  // unsaved changes it asks first; Yes saves and closes only when the save succeeded,
  // No drops the changes, Cancel keeps the window open.
  bool FormCloseQuery();

 protected:
  ~MainForm() = default;
  // Start-up, after the controls exist: loads the task list and shows it. An error
  // message waits for FormShown, so that its box has the window to stand over.
  void LoadAndShowTaskList();
  // The window is on the screen: shows the start-up error, if any, once.
  void FormShown();

 private:
  virtual void ShowEntries() = 0;  // the list control := the session's entries
  virtual void ShowStatus(const std::string& line) = 0;  // StatusBar1
  virtual void ShowError(const std::string& text) = 0;   // an error message box
  virtual void ShowCaption(const std::string& caption) = 0;
  // The description group := this entry's data.
  virtual void ShowDescription(const Description& shown) = 0;
  // Runs TForm2 modally in this mode; it writes straight into the session's entries.
  virtual void RunEditor(bool createMode) = 0;
  // "Notification" with Yes and No; true for Yes.
  virtual bool Ask(const std::string& question) = 0;
  // The unsaved-changes question with Yes, No and Cancel.
  virtual SaveChangesAnswer AskSaveChanges(const std::string& question) = 0;
  virtual void CloseForm() = 0;  // asks the window to close, as its close box does
  virtual void ShowServiceStatus(const std::string& line) = 0;  // Label5

  void ShowReport(const Report& report);
  void ShowModifiedCaption();
  // The caption and, while changes are unsaved, the status line that says so.
  void ShowUnsavedChanges();
  // After a command that may have changed the entries: the list, then as above.
  void ShowChangedEntries();
  // The description group := the first selected entry, when there is one.
  void ShowSelectedDescription();
  void ShowEditor(bool createMode);

  platform::Platform& platform_;
  TaskManagerSession session_;
  std::optional<std::string> startupError_;
};

// The toolbar buttons under their form names, for a view that keeps one `Button` (a
// widget, a command id) for each.
template <class Button>
struct ToolButtons {
  Button ToolButton11{};
  Button ToolButton6{};
  Button ToolButton2{};
  Button ToolButton5{};
  Button ToolButton3{};
  Button ToolButton1{};
  Button ToolButton4{};
};

template <class Button>
struct ToolButtonSpec {
  Button ToolButtons<Button>::*field;
  int number;  // the number in the form's name, ToolButton<number>
  ToolImage image;
  std::string_view hint;  // the tooltip
  void (MainForm::*click)();
};

// The toolbar, left to right.
template <class Button>
inline constexpr std::array<ToolButtonSpec<Button>, 7> kToolButtons = {{
    {&ToolButtons<Button>::ToolButton11, 11, ToolImage::NewTask, "New task", &MainForm::ToolButton11Click},
    {&ToolButtons<Button>::ToolButton6, 6, ToolImage::EditTask, "Edit task", &MainForm::ToolButton6Click},
    {&ToolButtons<Button>::ToolButton2, 2, ToolImage::DeleteTask, "Delete task", &MainForm::ToolButton2Click},
    {&ToolButtons<Button>::ToolButton5, 5, ToolImage::Save, "Save task list", &MainForm::ToolButton5Click},
    {&ToolButtons<Button>::ToolButton3, 3, ToolImage::Down, "Down", &MainForm::ToolButton3Click},
    {&ToolButtons<Button>::ToolButton1, 1, ToolImage::Up, "Up", &MainForm::ToolButton1Click},
    {&ToolButtons<Button>::ToolButton4, 4, ToolImage::Exit, "Exit", &MainForm::ToolButton4Click},
}};

// The main window's keys. The views map each Key to their own key code.
enum class Key { Insert, Enter, F2, Delete, S, Down, Up, F4 };

struct Shortcut {
  Key key;
  bool control = false;
  bool alt = false;
};

struct ShortcutSpec {
  Shortcut keys;
  int button;  // the ToolButton<number> whose click the keys give
};

// Every key of the main window; the first one listed for a button is named in its
// tooltip. Space (the check mark) and double-click belong to the list itself.
inline constexpr std::array<ShortcutSpec, 8> kShortcuts = {{
    {{Key::Insert}, 11},
    {{Key::Enter}, 6},
    {{Key::F2}, 6},
    {{Key::Delete}, 2},
    {{Key::S, true}, 5},
    {{Key::Down, true}, 3},
    {{Key::Up, true}, 1},
    {{Key::F4, false, true}, 4},
}};

// "Ctrl+S", "Alt+F4", "Insert".
std::string ShortcutText(const Shortcut& shortcut);

// A toolbar button's tooltip: its hint and the name of its first shortcut, as in
// "Save task list (Ctrl+S)".
std::string ToolTipText(std::string_view hint, int button);

}  // namespace velmora::taskmanager
