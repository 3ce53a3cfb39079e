// SPDX-License-Identifier: Apache-2.0
#pragma once
// TForm2: the modal task editor as a native dialog. The C++ object is created once
// beside the main window and reused; each showing builds the dialog window afresh from
// the TaskEditor's state, which carries everything that survives between showings.
// Every decision is the TaskEditor's, this class only mirrors it in controls.
#include <windows.h>

#include <memory>

#include "taskmanager/form_layout.h"
#include "taskmanager/task_editor.h"
#include "taskmanager/win32/form_support.h"

namespace velmora::taskmanager::win32 {

class TForm2 : public ScheduleControls<HWND, HWND, HWND> {
 public:
  explicit TForm2(TaskEntries& list);

  // The main window sets CreateMode here before showing the dialog.
  TaskEditor& Editor() { return editor_; }

  // Shows the dialog modally over `owner` until Save, Cancel or the close box.
  void ShowModal(HWND owner);

  HWND Handle = nullptr;
  HWND GroupBox1 = nullptr;
  HWND Label5 = nullptr;
  HWND Edit2 = nullptr;
  HWND Label1 = nullptr;
  HWND Edit1 = nullptr;
  HWND Button3 = nullptr;
  HWND Button1 = nullptr;
  HWND Button2 = nullptr;

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND dialog);
  void OnCommand(int id, int code);
  void OnDpiChanged(UINT dpi, const RECT& suggested);
  SIZE Size() const;  // the dialog's outer size at its DPI
  void BuildControls();

  void FormCreate();       // once: the editor's starting state
  void FormActivate();     // each showing: the fields for the mode
  void ComboBox1Change();  // a frequency picked: day and time boxes follow
  void Button3Click();     // browse (OpenDialog1): the chosen file becomes the list's path
  void Button1Click();     // save: validated, else a notification
  void Button2Click();     // cancel: nothing changes
  void ShowEditor();  // controls := editor state

  TaskEditor editor_;
  HWND owner_ = nullptr;
  std::unique_ptr<ScaledControls> controls_;  // while the dialog is shown
};

}  // namespace velmora::taskmanager::win32
