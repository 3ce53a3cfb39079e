#pragma once
// TForm1: the main window as a native Win32 window. It mirrors the TaskManagerSession's
// list in its ListView, reports selection and check changes back, and shows what the
// session reports; every decision is the session's.
#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "taskmanager/main_window.h"

namespace velmora::taskmanager::win32 {

class TForm2;

class TForm1 {
 public:
  TForm1(platform::Platform& platform, std::string programDirectory);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Creates the window and its controls, loads the task list (FormCreate), starts
  // Timer1 and shows the window. False when the window could not be created.
  bool Create(int showCommand);

  HWND Handle = nullptr;
  HWND ToolBar1 = nullptr;
  HIMAGELIST ImageList1 = nullptr;
  HWND Panel1 = nullptr;
  HWND VirtualStringTree1 = nullptr;
  HWND GroupBox1 = nullptr;
  HWND Label1 = nullptr;
  HWND Edit1 = nullptr;
  HWND GroupBox2 = nullptr;
  HWND Label2 = nullptr;
  HWND ComboBox1 = nullptr;
  HWND Label3 = nullptr;
  HWND ComboBox2 = nullptr;
  HWND Label4 = nullptr;
  HWND ComboBox3 = nullptr;
  HWND Label5 = nullptr;
  HWND StatusBar1 = nullptr;
  std::unique_ptr<TForm2> Form2;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id);
  LRESULT OnNotify(const NMHDR& header);

  void BuildControls();
  void BuildToolBar();
  void BuildDescription(int panelHeight);

  void FormCreate();
  void ToolButton11Click();
  void ToolButton6Click();
  void ToolButton2Click();
  void ToolButton5Click();
  void ToolButton3Click();
  void ToolButton1Click();
  void ToolButton4Click();
  void VirtualStringTree1Change(int item);
  void VirtualStringTree1Checked(int item);
  std::string VirtualStringTree1GetText(std::size_t index) const;
  void Edit1MouseMove();
  void Timer1Timer();

  void ShowEntries();  // the ListView := the session's entries
  void ShowReport(const Report& report);
  void ShowEditor(bool createMode);

  platform::Platform& platform_;
  TaskManagerSession session_;
  HWND edit1Tip_ = nullptr;
  HICON icon_ = nullptr;
  HICON smallIcon_ = nullptr;
  bool showingEntries_ = false;
};

}  // namespace velmora::taskmanager::win32
