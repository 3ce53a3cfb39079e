// SPDX-License-Identifier: Apache-2.0
#pragma once
// TForm1: the main window as a native Win32 window. It mirrors the TaskManagerSession's
// list in its ListView, reports selection and check changes back, and shows what the
// session reports; the toolbar and timer handlers are MainForm's. Its ToolButtons hold
// the command id each toolbar button sends.
#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "taskmanager/form_layout.h"
#include "taskmanager/main_form.h"
#include "taskmanager/win32/form_support.h"

namespace velmora::taskmanager::win32 {

class TForm2;

class TForm1 : public MainForm, public ToolButtons<int>, public ScheduleControls<HWND, HWND, HWND> {
 public:
  TForm1(platform::Platform& platform, std::string programDirectory);
  ~TForm1();

  // Creates the window and its controls, loads the task list (FormCreate), starts
  // Timer1 and shows the window. False when the window could not be created.
  bool Create(int showCommand);
  // The message loop's keyboard step: the shortcuts and Tab between the controls. True
  // when `message` was handled and must not be dispatched.
  bool TranslateKeys(MSG& message);

  HWND Handle = nullptr;
  HWND ToolBar1 = nullptr;
  HIMAGELIST ImageList1 = nullptr;
  HWND Panel1 = nullptr;
  HWND VirtualStringTree1 = nullptr;
  HWND GroupBox1 = nullptr;
  HWND Label1 = nullptr;
  HWND Edit1 = nullptr;
  HWND Label5 = nullptr;
  HWND StatusBar1 = nullptr;
  std::unique_ptr<TForm2> Form2;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id);
  const ToolButtonSpec<int>* ToolButtonOf(UINT_PTR command) const;  // null for another id
  std::string ToolTipOf(UINT_PTR command) const;
  LRESULT OnNotify(const NMHDR& header);

  void BuildControls();
  void BuildToolBar();
  void BuildDescription();
  void CreateAccelerators();
  // Sizes and places what depends on the DPI beyond the layout table: the window, the
  // toolbar and its images, the status bar, Panel1, the list and its column, Label5.
  void ApplyLayout();
  void OnDpiChanged(UINT dpi, const RECT& suggested);
  void FitColumn();
  void ShowRow(int row, const ListEntry& entry);
  void ElideStatusLine();  // the status bar := statusText_, cut to fit

  void FormCreate();                        // loads the task list and shows it
  void VirtualStringTree1Change(int item);  // the selection changed: the description follows
  void VirtualStringTree1Checked(int item);
  std::string VirtualStringTree1GetText(std::size_t index) const;  // an entry's shown text: the task's name
  void Edit1MouseMove();                    // the whole path as the field's tooltip

  void ShowEntries() override;
  void ShowStatus(const std::string& line) override;
  void ShowError(const std::string& text) override;
  void ShowCaption(const std::string& caption) override;
  void ShowDescription(const Description& shown) override;
  void RunEditor(bool createMode) override;
  bool Ask(const std::string& question) override;
  SaveChangesAnswer AskSaveChanges(const std::string& question) override;
  void CloseForm() override;
  void ShowServiceStatus(const std::string& line) override;

  ScaledControls controls_;
  HWND tips_ = nullptr;  // Edit1's and the status bar's tooltips
  HACCEL accelerators_ = nullptr;
  HICON icon_ = nullptr;
  HICON smallIcon_ = nullptr;
  std::string statusText_;
  bool showingEntries_ = false;
};

}  // namespace velmora::taskmanager::win32
