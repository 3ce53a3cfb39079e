// SPDX-License-Identifier: Apache-2.0
// Puts the running VLTaskManager.exe into the state its screenshots show and prints the
// rectangle to capture as "WIDTHxHEIGHT+X+Y" (screen pixels). Used by screenshots.sh.
//   screenshot_pose main     select the second entry; the main window
//   screenshot_pose editor   Edit task on that entry, weekly chosen; the editor dialog
//   screenshot_pose close    cancel the editor and exit (nothing was changed)
#include <windows.h>

#include <cstdio>
#include <string_view>

#include "gui_driver.h"
#include "taskmanager/task_manager_session.h"
#include "taskmanager/form_layout.h"
#include "taskmanager/win32/control_ids.h"

namespace {

using velmora::taskmanager::win32::testing::RunningProgram;
using velmora::taskmanager::win32::testing::WaitUntil;

int PrintGeometry(HWND window) {
  RECT frame;
  if (!window || !GetWindowRect(window, &frame)) return 1;
  std::printf("%ldx%ld+%ld+%ld\n", frame.right - frame.left, frame.bottom - frame.top,
              frame.left, frame.top);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace tm = velmora::taskmanager;
  const std::string_view pose = argc == 2 ? argv[1] : "";
  HWND form = nullptr;
  WaitUntil([&] {
    form = FindWindowA(tm::win32::kForm1Class, std::string(tm::kMainWindowCaption).c_str());
    return form != nullptr;
  });
  if (!form) return 1;
  RunningProgram gui(form);
  // The window is found as soon as it exists; its list is filled a moment later.
  if (!WaitUntil([&] { return gui.ListCount() > 0; })) return 1;
  if (pose == "main") {
    gui.SelectOnly(1);
    return PrintGeometry(form);
  }
  if (pose == "editor") {
    gui.Command(form, tm::win32::ToolButtonCommand(6));
    HWND editor = gui.WaitForDialog("Task editing");
    if (editor) gui.Choose(editor, tm::kForm2Layout.schedule.comboBox1.id, 2);  // day and time apply
    return PrintGeometry(editor);
  }
  if (pose == "close") {
    if (HWND editor = gui.WaitForDialog("Task editing")) {
      gui.Command(editor, IDCANCEL);
      gui.WaitForDialogGone(editor);
    }
    gui.Command(form, tm::win32::ToolButtonCommand(4));
    return 0;
  }
  std::fputs("usage: screenshot_pose main|editor|close\n", stderr);
  return 2;
}
