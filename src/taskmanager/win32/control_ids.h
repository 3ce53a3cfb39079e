// SPDX-License-Identifier: Apache-2.0
#pragma once
// Control identifiers and window classes of TForm1 beyond those of its layout table
// (form_layout.h holds the ids of the description controls and of every TForm2 control).
// Programs that drive the window from outside (the GUI tests) find the controls by these
// numbers.
namespace velmora::taskmanager::win32 {

inline constexpr char kForm1Class[] = "TForm1";
inline constexpr char kPanelClass[] = "TPanel";

inline constexpr int kToolBar1 = 100;
inline constexpr int kPanel1 = 120;
inline constexpr int kVirtualStringTree1 = 121;
inline constexpr int kStatusBar1 = 150;

// The WM_COMMAND id that ToolButton<number> sends (kToolButtons holds the numbers).
constexpr int ToolButtonCommand(int number) { return kToolBar1 + number; }

}  // namespace velmora::taskmanager::win32
