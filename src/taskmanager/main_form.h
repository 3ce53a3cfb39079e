#pragma once
// TForm1's behaviour behind its toolbar and its status timer, the same in every view.
// A view's TForm1 derives from MainForm, builds its toolbar from kToolButtons, calls
// the handlers from its events and supplies the showing (the pure virtual functions).
#include <array>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "taskmanager/task_manager_session.h"
#include "taskmanager/toolbar_images.h"

namespace velmora::taskmanager {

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
  void ToolButton4Click();   // Exit: closes the window
  // Status timer tick: the service status line, when the query gives a new one.
  void Timer1Timer();

 protected:
  ~MainForm() = default;
  // Start-up, after the controls exist: loads the task list and shows it.
  void LoadAndShowTaskList();

 private:
  virtual void ShowEntries() = 0;  // the list control := the session's entries
  virtual void ShowReport(const Report& report) = 0;
  // Runs TForm2 modally in this mode; it writes straight into the session's entries.
  virtual void RunEditor(bool createMode) = 0;
  // "Notification" with Yes and No; true for Yes.
  virtual bool Ask(const std::string& question) = 0;
  virtual void CloseForm() = 0;
  virtual void ShowServiceStatus(const std::string& line) = 0;  // Label5

  void ShowEditor(bool createMode);

  platform::Platform& platform_;
  TaskManagerSession session_;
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

}  // namespace velmora::taskmanager
