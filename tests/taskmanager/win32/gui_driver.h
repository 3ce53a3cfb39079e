// SPDX-License-Identifier: Apache-2.0
#pragma once
// Drives a running VLTaskManager.exe from another process through its window messages,
// the way an administrator's clicks reach it: commands and notifications are posted,
// texts read with WM_GETTEXT, and the ListView's pointer messages go through a buffer
// allocated inside the program's process.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace velmora::taskmanager::win32::testing {

using namespace std::chrono_literals;

// Polls `done` every 50 ms; false when it is still false after `limit`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s);

class RunningProgram {
 public:
  // Starts the program and waits for its main window; Form() is null when it did not
  // appear in time.
  explicit RunningProgram(const std::string& exePath);
  // Attaches to a running instance's main window (no process ownership).
  explicit RunningProgram(HWND form);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  HWND Form() const { return form_; }
  DWORD ProcessId() const { return processId_; }
  // Exit on the toolbar; true when the process ended in time.
  bool Exit();
  bool WaitForExit() const;

  // The descendant of `root` (default: the main window) with this control id and, when
  // given, this window class.
  HWND Control(int id, HWND root = nullptr, std::string_view windowClass = {}) const;
  // A top-level dialog of this program with exactly this caption, waited for.
  HWND WaitForDialog(std::string_view caption) const;
  bool WaitForDialogGone(HWND dialog) const;

  // WM_COMMAND as a button or toolbar click sends it; posted, so a modal dialog that
  // the command opens does not block the caller.
  void Command(HWND window, int id, int code = BN_CLICKED) const;
  // Selects a combo box item and notifies as a choice by the administrator would.
  void Choose(HWND dialog, int comboId, int index) const;

  // The tooltip text of a toolbar button, as the toolbar's tooltip control gives it.
  std::string ToolTip(HWND toolbar, int command) const;
  // The text of the tool (window, id) in whichever of the program's tooltip controls
  // holds it; empty when none does.
  std::string ToolTipOf(HWND window, UINT_PTR id) const;

  // Presses and releases `key` as the keyboard would, with Ctrl and Alt held when asked:
  // the program's message loop gets the WM_KEYDOWN in its foreground window's focus.
  void PressKey(WORD key, bool control = false, bool alt = false) const;
  // The control that has the keyboard focus in the program.
  HWND Focus() const;
  // A double click with the left button at `at` (client pixels of `window`).
  void DoubleClick(HWND window, POINT at) const;

  int ListCount() const;
  std::string ListText(int item) const;
  bool ListChecked(int item) const;
  void SetListChecked(int item, bool checked) const;
  // Selects exactly this entry (the others are deselected first).
  void SelectOnly(int item) const;
  bool ListSelected(int item) const;
  bool ListFocused(int item) const;
  int ListTopIndex() const;
  int ListColumnWidth() const;
  POINT ListItemCentre(int item) const;  // in the list's client pixels
  HWND List() const;

 private:
  void SetItemState(int item, UINT state, UINT mask) const;
  std::string TipText(HWND tips, HWND window, UINT_PTR id) const;

  PROCESS_INFORMATION process_{};
  HWND form_ = nullptr;
  DWORD processId_ = 0;
};

std::string Text(HWND window);
std::wstring WideText(HWND window);
void SetText(HWND window, std::string_view text);
int Selection(HWND combo);
// The message text of a MessageBox window.
std::string MessageBoxText(HWND box);

}  // namespace velmora::taskmanager::win32::testing
