#pragma once
// Control identifiers and window classes of the two forms. Programs that drive the window
// from outside (the GUI tests) find the controls by these numbers.
namespace velmora::taskmanager::win32 {

inline constexpr char kForm1Class[] = "TForm1";
inline constexpr char kPanelClass[] = "TPanel";

// TForm1
enum Form1Control : int {
  kToolBar1 = 100,
  // Toolbar commands, sent as WM_COMMAND by the buttons.
  kToolButton11 = 111,  // New task
  kToolButton6 = 106,   // Edit task
  kToolButton2 = 102,   // Delete task
  kToolButton5 = 105,   // Save task list
  kToolButton3 = 103,   // Down
  kToolButton1 = 101,   // Up
  kToolButton4 = 104,   // Exit
  kPanel1 = 120,
  kVirtualStringTree1 = 121,
  kForm1GroupBox1 = 130,
  kForm1Label1 = 131,
  kForm1Edit1 = 132,
  kForm1GroupBox2 = 133,
  kForm1Label2 = 134,
  kForm1ComboBox1 = 135,
  kForm1Label3 = 136,
  kForm1ComboBox2 = 137,
  kForm1Label4 = 138,
  kForm1ComboBox3 = 139,
  kForm1Label5 = 140,
  kStatusBar1 = 150,
};

// TForm2: Save and Cancel are the dialog's OK and Cancel, so Enter saves and Esc cancels.
enum Form2Control : int {
  kButton1 = 1,  // IDOK
  kButton2 = 2,  // IDCANCEL
  kForm2GroupBox1 = 200,
  kForm2Label5 = 201,
  kForm2Edit2 = 202,
  kForm2Label1 = 203,
  kForm2Edit1 = 204,
  kButton3 = 205,
  kForm2GroupBox2 = 206,
  kForm2Label2 = 207,
  kForm2ComboBox1 = 208,
  kForm2Label3 = 209,
  kForm2ComboBox2 = 210,
  kForm2Label4 = 211,
  kForm2ComboBox3 = 212,
};

}  // namespace velmora::taskmanager::win32
