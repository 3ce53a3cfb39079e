// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/win32/newtask.h"

#include <commctrl.h>
#include <commdlg.h>

#include <string>
#include <string_view>
#include <vector>

#include "taskmanager/form_layout.h"
#include "taskmanager/schedule_items.h"
#include "taskmanager/win32/form_support.h"

namespace velmora::taskmanager::win32 {
namespace {

constexpr const EditorFormLayout& kLayout = kForm2Layout;
// DS_SETFONT makes the system read a font size and face name from the template, so
// EmptyDialogTemplate must supply both. Size uses the same style to work out the frame.
constexpr DWORD kDialogStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// An in-memory dialog template without controls: the controls are created in pixels
// when the dialog starts, so the layout does not depend on dialog units.
std::vector<WORD> EmptyDialogTemplate() {
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  // This pointer is used only before the push_back calls below, which may move the buffer. The
  // fields left at zero mean no controls and no size; OnInitDialog sizes the window.
  auto* head = reinterpret_cast<DLGTEMPLATE*>(words.data());
  head->style = kDialogStyle;
  words.push_back(0);  // no menu
  words.push_back(0);  // the standard dialog class
  words.push_back(0);  // no caption yet: FormActivate sets it
  words.push_back(8);  // font size in points, then the face name
  for (char c : std::string_view("MS Sans Serif")) words.push_back(static_cast<WORD>(c));
  words.push_back(0);
  return words;
}

int Selected(HWND box) { return static_cast<int>(SendMessageA(box, CB_GETCURSEL, 0, 0)); }

// The dialog manager would move and resize a dialog's controls itself when the DPI
// changes; this dialog places them from its layout table instead. Looked up, not linked:
// older systems lack the call, and have no such scaling either.
void KeepDialogFromScaling(HWND dialog) {
  using SetBehavior = BOOL(WINAPI*)(HWND, DIALOG_DPI_CHANGE_BEHAVIORS, DIALOG_DPI_CHANGE_BEHAVIORS);
  const auto set = reinterpret_cast<SetBehavior>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("user32.dll"), "SetDialogDpiChangeBehavior")));
  if (set) set(dialog, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
}

}  // namespace

TForm2::TForm2(TaskEntries& list) : editor_(list) { FormCreate(); }

void TForm2::FormCreate() { editor_.FormCreate(); }

void TForm2::ShowModal(HWND owner) {
  owner_ = owner;
  const std::vector<WORD> dialog = EmptyDialogTemplate();
  // Returns only when the dialog has closed, so the local template and `this` stay valid
  // throughout.
  DialogBoxIndirectParamA(GetModuleHandleA(nullptr),
                          reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), owner,
                          &TForm2::DialogProc, reinterpret_cast<LPARAM>(this));
  Handle = nullptr;
  controls_.reset();  // the dialog's controls are gone with it
}

INT_PTR CALLBACK TForm2::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    reinterpret_cast<TForm2*>(lParam)->OnInitDialog(dialog);
    return FALSE;  // the focus is set
  }
  // Null for messages that arrive before WM_INITDIALOG, such as WM_SETFONT; these fall through to
  // the default handling.
  auto* form = reinterpret_cast<TForm2*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (form && message == WM_COMMAND) {
    form->OnCommand(LOWORD(wParam), HIWORD(wParam));
    return TRUE;
  }
  if (form && message == WM_DPICHANGED) {
    form->OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
    return TRUE;
  }
  return FALSE;
}

void TForm2::OnInitDialog(HWND dialog) {
  Handle = dialog;
  KeepDialogFromScaling(dialog);
  controls_ = std::make_unique<ScaledControls>(DpiOf(dialog));
  // The layout's client size, centred over the main window.
  const SIZE outer = Size();
  RECT over{};
  GetWindowRect(owner_, &over);
  // With an owner at left 200 and 800 wide, and a dialog 500 wide, the left edge is 200 + (800 -
  // 500) / 2 = 350. A dialog larger than its owner overhangs it evenly.
  SetWindowPos(dialog, nullptr, over.left + (over.right - over.left - outer.cx) / 2,
               over.top + (over.bottom - over.top - outer.cy) / 2, outer.cx, outer.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  BuildControls();
  FormActivate();
}

SIZE TForm2::Size() const {
  return OuterSize(controls_->Scale(kLayout.clientWidth), controls_->Scale(kLayout.clientHeight),
                   kDialogStyle, static_cast<DWORD>(GetWindowLongPtrA(Handle, GWL_EXSTYLE)),
                   controls_->Dpi());
}

void TForm2::OnDpiChanged(UINT dpi, const RECT& suggested) {
  // Must precede Size, which reads the new scale from controls_. Only the suggested position is
  // used; the size is computed afresh from the layout, so rounding does not build up over several
  // DPI changes.
  controls_->SetDpi(dpi);
  const SIZE outer = Size();
  SetWindowPos(Handle, nullptr, suggested.left, suggested.top, outer.cx, outer.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm2::BuildControls() {
  // Every control is a child of the dialog; the group boxes are drawn beneath them.
  ScaledControls& controls = *controls_;
  const auto inGroup1 = [](const Placement& control) { return Within(kLayout.groupBox1, control); };
  // Tab order follows creation order: name, path, Button3, the schedule boxes, then Button1 and
  // Button2.
  GroupBox1 = controls.Create(Handle, WC_BUTTONA, kLayout.groupBox1, BS_GROUPBOX);
  Label5 = Caption(controls, Handle, inGroup1(kLayout.label5));
  Edit2 = controls.Create(Handle, WC_EDITA, inGroup1(kLayout.edit2), ES_AUTOHSCROLL | WS_TABSTOP,
                          WS_EX_CLIENTEDGE);
  Label1 = Caption(controls, Handle, inGroup1(kLayout.label1));
  Edit1 = controls.Create(Handle, WC_EDITA, inGroup1(kLayout.edit1),
                          ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP, WS_EX_CLIENTEDGE);
  Button3 = controls.Create(Handle, WC_BUTTONA, inGroup1(kLayout.button3), BS_PUSHBUTTON | WS_TABSTOP);
  BuildSchedule(*this, controls, Handle, kLayout.groupBox1, kLayout.schedule, kEditorFrequencyItems);
  Button1 = controls.Create(Handle, WC_BUTTONA, kLayout.button1, BS_DEFPUSHBUTTON | WS_TABSTOP);
  Button2 = controls.Create(Handle, WC_BUTTONA, kLayout.button2, BS_PUSHBUTTON | WS_TABSTOP);
}

void TForm2::OnCommand(int id, int code) {
  switch (id) {
    case kLayout.edit2.id:
      // ShowEditor's SetText raises EN_CHANGE too and so assigns the name again while it runs;
      // SetText has copied the text by then, so the view it was given is no longer needed.
      if (code == EN_CHANGE) editor_.fields.name = WindowText(Edit2);
      break;
    case kLayout.schedule.comboBox1.id:
      if (code == CBN_SELCHANGE) ComboBox1Change();
      break;
    case kLayout.schedule.comboBox2.id:
      if (code == CBN_SELCHANGE) editor_.fields.day = Selected(ComboBox2);
      break;
    case kLayout.schedule.comboBox3.id:
      if (code == CBN_SELCHANGE) editor_.fields.hour = Selected(ComboBox3);
      break;
    case kLayout.button3.id:
      if (code == BN_CLICKED) Button3Click();
      break;
    case kLayout.button1.id:  // also Enter
      if (code == BN_CLICKED) Button1Click();
      break;
    case kLayout.button2.id:  // also Esc and the close box
      if (code == BN_CLICKED) Button2Click();
      break;
    default:
      break;
  }
}

void TForm2::FormActivate() {
  editor_.FormActivate();
  ShowEditor();
  SetFocus(Edit2);
}

void TForm2::ComboBox1Change() {
  // ShowEditor follows so that whatever the editor changed, such as dayEnabled and timeEnabled,
  // reaches the controls.
  editor_.ComboBox1Change(Selected(ComboBox1));
  ShowEditor();
}

void TForm2::Button3Click() {
  // "Velmora XML\0*.xml\0" and the terminating empty entry.
  const std::string filter = std::string(kObjectListFilterName) + '\0' +
                             std::string(kObjectListFilterPattern) + '\0';
  const std::string title(kOpenDialogTitle);
  // The leading null means no file name is proposed. The 4 * 260 = 1040 bytes leave room for paths
  // longer than MAX_PATH; one that does not fit makes the call fail, which ends like a cancel.
  std::string chosen(4 * MAX_PATH, '\0');
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Handle;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                 OFN_NOCHANGEDIR;
  if (!GetOpenFileNameA(&dialog)) return;  // cancelled: Edit1 stays as it was
  chosen.resize(chosen.find('\0'));
  editor_.FileChosen(chosen);
  ShowEditor();
}

void TForm2::Button1Click() {
  // A problem leaves the dialog open with the entered values, so the user can correct them.
  if (std::optional<std::string_view> problem = editor_.Button1Click()) {
    ShowNotification(Handle, *problem);
    return;
  }
  EndDialog(Handle, IDOK);
}

void TForm2::Button2Click() { EndDialog(Handle, IDCANCEL); }

void TForm2::ShowEditor() {
  SetText(Handle, editor_.windowCaption);
  SetText(GroupBox1, editor_.groupCaption);
  SetText(Edit2, editor_.fields.name);
  SetText(Edit1, editor_.fields.path);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so selecting items here does not lead back into
  // ComboBox1Change.
  const auto select = [](HWND box, int value) {
    const int count = static_cast<int>(SendMessageA(box, CB_GETCOUNT, 0, 0));
    SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(ItemIndexFor(value, count)), 0);
  };
  select(ComboBox1, editor_.fields.frequency);
  select(ComboBox2, editor_.fields.day);
  select(ComboBox3, editor_.fields.hour);
  // A disabled box still shows its selection, and its field keeps its value.
  EnableWindow(ComboBox2, editor_.dayEnabled);
  EnableWindow(ComboBox3, editor_.timeEnabled);
}

}  // namespace velmora::taskmanager::win32
