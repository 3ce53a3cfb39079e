// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/win32/unit1.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "taskmanager/form_layout.h"
#include "taskmanager/schedule_items.h"
#include "taskmanager/win32/control_ids.h"
#include "taskmanager/win32/newtask.h"
#include "taskmanager/win32/resource.h"
#include "taskmanager/win32/toolbar_images.h"

namespace velmora::taskmanager::win32 {
namespace {

constexpr const MainFormLayout& kLayout = kForm1Layout;
constexpr UINT_PTR kTimer1 = 1;
// There is no sizing frame and no maximize box, so the user cannot resize the window. That is why
// the layout is computed at creation and on a DPI change, with no WM_SIZE handling. OuterSize must
// get this same style, or the client area comes out at the wrong size.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr const auto& kToolBar = kToolButtons<int>;
// The WM_COMMAND notification code of a command that an accelerator sent.
constexpr WORD kFromAccelerator = 1;
// Room the status bar keeps around its text, in 96-dpi pixels.
constexpr int kStatusTextMargin = 8;

// The panel class starts as a copy of the form's, so both share the instance, cursor and
// background; the procedure, icons and name are then replaced.
void RegisterClasses(HINSTANCE instance, WNDPROC formProc, WNDPROC panelProc, HICON icon,
                     HICON smallIcon) {
  WNDCLASSEXA form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = formProc;
  form.hInstance = instance;
  form.hIcon = icon;
  form.hIconSm = smallIcon;
  form.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  // Win32 takes a system colour index plus one in place of a brush; the added one keeps index 0
  // distinct from a null brush.
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kForm1Class;
  RegisterClassExA(&form);

  WNDCLASSEXA panel = form;
  panel.lpfnWndProc = panelProc;
  panel.hIcon = nullptr;
  panel.hIconSm = nullptr;
  panel.lpszClassName = kPanelClass;
  RegisterClassExA(&panel);
}

// The codes go into accelerators flagged FVIRTKEY, so they must be virtual keys, not characters.
// For a letter the two agree in upper case, hence 'S'. A new Key value needs its own case here,
// otherwise its shortcut gets code 0.
WORD VirtualKey(Key key) {
  switch (key) {
    case Key::Insert: return VK_INSERT;
    case Key::Enter: return VK_RETURN;
    case Key::F2: return VK_F2;
    case Key::Delete: return VK_DELETE;
    case Key::S: return 'S';
    case Key::Down: return VK_DOWN;
    case Key::Up: return VK_UP;
    case Key::F4: return VK_F4;
  }
  return 0;
}

// `window`'s rectangle in `parent`'s client area.
RECT RectIn(HWND window, HWND parent) {
  RECT area;
  GetWindowRect(window, &area);
  // A null source window means screen coordinates, and the count of 2 converts the rectangle's two
  // corners as a pair of points.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
  return area;
}

std::string ItemText(HWND list, int row) {
  // The buffer holds 4095 bytes and the terminator; longer text comes back cut.
  char text[4096] = {};
  ListView_GetItemText(list, row, 0, text, sizeof text);
  return text;
}

}  // namespace

TForm1::TForm1(platform::Platform& platform, std::string programDirectory)
    : MainForm(platform, std::move(programDirectory)) {
  // Each spec names a member through a pointer, and that member receives the button's command id.
  // This has to precede window creation, because BuildToolBar and ToolButtonOf read the ids from
  // these members.
  for (const ToolButtonSpec<int>& tool : kToolBar) this->*tool.field = ToolButtonCommand(tool.number);
}

// Returns nullptr for an id that belongs to no toolbar button, which is how OnCommand ignores
// commands from other controls.
const ToolButtonSpec<int>* TForm1::ToolButtonOf(UINT_PTR command) const {
  for (const ToolButtonSpec<int>& tool : kToolBar)
    if (static_cast<UINT_PTR>(this->*tool.field) == command) return &tool;
  return nullptr;
}

std::string TForm1::ToolTipOf(UINT_PTR command) const {
  const ToolButtonSpec<int>* tool = ToolButtonOf(command);
  return tool ? ToolTipText(tool->hint, tool->number) : std::string();
}

// The window goes first because it still uses the images and icons released after it. Destroying
// it sends WM_DESTROY through Dispatch, which clears Handle; if the user has already closed the
// window, Handle is null and this step is skipped.
TForm1::~TForm1() {
  if (Handle) DestroyWindow(Handle);
  if (ImageList1) ImageList_Destroy(ImageList1);
  if (accelerators_) DestroyAcceleratorTable(accelerators_);
  if (icon_) DestroyIcon(icon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

// CreateWindowExA sends WM_NCCREATE and WM_CREATE before it returns, so by the check on Handle the
// controls exist and the task list has been loaded. FormShown runs last, once the window has been
// shown and painted.
bool TForm1::Create(int showCommand) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  const auto icon = [instance](int sizeMetric) {
    const int size = GetSystemMetrics(sizeMetric);
    // Loaded without LR_SHARED, so the form owns the icon and the destructor must destroy it.
    return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(VELMORA_IDI_APPLICATION),
                                         IMAGE_ICON, size, size, 0));
  };
  icon_ = icon(SM_CXICON);
  smallIcon_ = icon(SM_CXSMICON);
  RegisterClasses(instance, &TForm1::WindowProc, &TForm1::PanelProc, icon_, smallIcon_);
  CreateAccelerators();

  // Sized for its DPI once it exists (ApplyLayout).
  CreateWindowExA(0, kForm1Class, std::string(kMainWindowCaption).c_str(), kFormStyle,
                  CW_USEDEFAULT, CW_USEDEFAULT, kLayout.clientWidth, kLayout.clientHeight,
                  nullptr, nullptr, instance, this);
  if (!Handle) return false;
  ShowWindow(Handle, showCommand);
  UpdateWindow(Handle);
  FormShown();
  return true;
}

// Each shortcut sends the command of its toolbar button, so key and click end in the same handler.
// Control with S, for example, gives the flags FVIRTKEY and FCONTROL with key 'S'. FSHIFT is not
// set, so a shortcut does not match while Shift is held.
void TForm1::CreateAccelerators() {
  std::vector<ACCEL> keys;
  for (const ShortcutSpec& shortcut : kShortcuts) {
    BYTE flags = FVIRTKEY;
    if (shortcut.keys.control) flags |= FCONTROL;
    if (shortcut.keys.alt) flags |= FALT;
    keys.push_back({flags, VirtualKey(shortcut.keys.key), static_cast<WORD>(ToolButtonCommand(shortcut.button))});
  }
  accelerators_ = CreateAcceleratorTableA(keys.data(), static_cast<int>(keys.size()));
}

// True means the message has been consumed and must not be dispatched again. After WM_DESTROY has
// cleared Handle this returns false.
bool TForm1::TranslateKeys(MSG& message) {
  if (!Handle) return false;
  // Accelerators come first: IsDialogMessageA treats Enter and the arrow keys as dialog navigation
  // and would swallow them before they could act as shortcuts.
  return TranslateAcceleratorA(Handle, accelerators_, &message) ||
         IsDialogMessageA(Handle, &message);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The create parameter is the `this` passed by Create. Handle must be set here, since Dispatch
  // already uses it for this very message. Messages that arrive earlier, such as WM_GETMINMAXINFO,
  // find no object and get default handling.
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    form->Handle = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!form) return DefWindowProcA(window, message, wParam, lParam);
  return form->Dispatch(message, wParam, lParam);
}

// Panel1 hands its children's notifications to the form, and reports mouse moves over
// Edit1: a disabled edit box gets no mouse input of its own, its parent gets it.
LRESULT CALLBACK TForm1::PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The panel stores no pointer of its own; the object is found through the parent window's user
  // data.
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrA(GetParent(window), GWLP_USERDATA));
  if (form) {
    switch (message) {
      case WM_COMMAND:
      case WM_NOTIFY:
        return form->Dispatch(message, wParam, lParam);
      case WM_MOUSEMOVE: {
        const RECT edit = RectIn(form->Edit1, window);
        // Client coordinates are signed 16-bit values. Without the casts, 0xFFFB would read as
        // 65531 instead of -5.
        const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (PtInRect(&edit, at)) form->Edit1MouseMove();
        break;
      }
      default:
        break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT TForm1::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // The order matters: ApplyLayout scales by the DPI and positions controls that must already
      // exist, and FormCreate disables some of them and fills the list. The editor is given the
      // session's own entries.
      controls_.SetDpi(DpiOf(Handle));
      BuildControls();
      ApplyLayout();
      Form2 = std::make_unique<TForm2>(Session().Entries());
      FormCreate();
      SetTimer(Handle, kTimer1, kStatusIntervalMs, nullptr);
      return 0;
    case WM_COMMAND:
      // This drops most control notifications, such as an edit box's. A combo box's CBN_SELCHANGE
      // is also 1 and gets through, but OnCommand acts on it only if its id is a toolbar command.
      if (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == kFromAccelerator)
        OnCommand(LOWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_SETFOCUS:  // back to the list, where the keys work on the entries
      SetFocus(VirtualStringTree1);
      return 0;
    case WM_TIMER:
      if (wParam == kTimer1) Timer1Timer();
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CLOSE:  // the close box, Alt+F4 and Exit
      // WM_CLOSE is not passed on to DefWindowProcA, which would destroy the window, so a false
      // answer keeps it open.
      if (FormCloseQuery()) DestroyWindow(Handle);
      return 0;
    case WM_DESTROY:
      KillTimer(Handle, kTimer1);
      // Tells the destructor that the window is gone and makes TranslateKeys stop claiming
      // messages.
      Handle = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(Handle, message, wParam, lParam);
  }
}

void TForm1::OnCommand(int id) {
  if (const ToolButtonSpec<int>* tool = ToolButtonOf(static_cast<UINT_PTR>(id))) (this->*tool->click)();
}

LRESULT TForm1::OnNotify(const NMHDR& header) {
  if (header.code == TTN_GETDISPINFOA) {
    // The header is the first member of the larger notification structure, so once the code is
    // known the reference can be cast to the full type and the text written back into it.
    auto& info = const_cast<NMTTDISPINFOA&>(reinterpret_cast<const NMTTDISPINFOA&>(header));
    lstrcpynA(info.szText, ToolTipOf(header.idFrom).c_str(), sizeof info.szText);
    return 0;
  }
  if (header.code == TTN_GETDISPINFOW) {  // the toolbar may ask in UTF-16 whatever we are
    auto& info = const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(header));
    MultiByteToWideChar(CP_ACP, 0, ToolTipOf(header.idFrom).c_str(), -1, info.szText,
                        static_cast<int>(std::size(info.szText)));
    return 0;
  }
  if (header.hwndFrom != VirtualStringTree1) return 0;
  if (header.code == NM_DBLCLK) {
    VirtualStringTree1DblClick();
    return 0;
  }
  // While ShowEntries writes to the rows, the list reports those writes as changes too. Without
  // the guard they would be copied back into the entries halfway through the update.
  if (header.code == LVN_ITEMCHANGED && !showingEntries_) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    if (!(change.uChanged & LVIF_STATE)) return 0;
    // The XOR keeps the state bits that differ. Ticking a box moves the state image from 0x1000 to
    // 0x2000, giving 0x3000, which falls in LVIS_STATEIMAGEMASK; a mere focus change gives
    // LVIS_FOCUSED and calls neither handler.
    const UINT changed = change.uNewState ^ change.uOldState;
    if (changed & LVIS_STATEIMAGEMASK) VirtualStringTree1Checked(change.iItem);
    if (changed & LVIS_SELECTED) VirtualStringTree1Change(change.iItem);
  }
  return 0;
}

void TForm1::BuildControls() {
  BuildToolBar();
  StatusBar1 = controls_.Create(Handle, STATUSCLASSNAMEA, "", 0, kStatusBar1);
  // A control parent: Tab goes on into the panel's controls.
  Panel1 = controls_.Create(Handle, kPanelClass, "", WS_CLIPSIBLINGS, kPanel1, WS_EX_CONTROLPARENT);
  VirtualStringTree1 = controls_.Create(Panel1, WC_LISTVIEWA, "",
                                        LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP,
                                        kVirtualStringTree1, WS_EX_CLIENTEDGE);
  ListView_SetExtendedListViewStyle(VirtualStringTree1,
                                    LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  // LVCOLUMNA takes a writable, null-terminated string, so the constant is copied into a local
  // one.
  std::string heading(kTaskListColumn);
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  // A provisional width; FitColumn replaces it during ApplyLayout.
  column.cx = kLayout.columnWidth;
  column.pszText = heading.data();
  SendMessageA(VirtualStringTree1, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));

  BuildDescription();
}

void TForm1::BuildToolBar() {
  ToolBar1 = controls_.Create(Handle, TOOLBARCLASSNAMEA, "",
                              TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NOPARENTALIGN |
                                  CCS_NODIVIDER | WS_TABSTOP,
                              kToolBar1);
  // The toolbar needs the structure's size before any buttons are added, to know how to read them.
  SendMessageA(ToolBar1, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  std::array<TBBUTTON, kToolBar.size()> buttons{};
  for (std::size_t i = 0; i < kToolBar.size(); ++i) {
    // An index into the image list, which ApplyLayout attaches later. CreateImageList1 adds the
    // pictures in ToolImage order, so the enum value is the index.
    buttons[i].iBitmap = static_cast<int>(kToolBar[i].image);
    buttons[i].idCommand = this->*kToolBar[i].field;
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].fsStyle = BTNS_BUTTON;
    // No text: the value -1 keeps the button from showing a string.
    buttons[i].iString = -1;
  }
  SendMessageA(ToolBar1, TB_ADDBUTTONSA, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
}

void TForm1::BuildDescription() {
  // The group boxes are siblings drawn beneath the controls they frame, all children of
  // Panel1, so every notification reaches the form through one window.
  const auto inGroup1 = [](const Placement& control) { return Within(kLayout.groupBox1, control); };
  GroupBox1 = controls_.Create(Panel1, WC_BUTTONA, kLayout.groupBox1, BS_GROUPBOX);
  Label1 = Caption(controls_, Panel1, inGroup1(kLayout.label1));
  Edit1 = controls_.Create(Panel1, WC_EDITA, inGroup1(kLayout.edit1), ES_AUTOHSCROLL,
                           WS_EX_CLIENTEDGE);
  BuildSchedule(*this, controls_, Panel1, kLayout.groupBox1, kLayout.schedule, kMainFrequencyItems);
  // Placed by ApplyLayout: the status bar's real height may leave less room than the
  // layout assumes.
  Label5 = controls_.Create(Panel1, WC_STATICA, kLayout.label5.text, SS_LEFT | SS_NOPREFIX,
                            kLayout.label5.id);

  // Edit1's text follows the mouse over Edit1 (in Panel1); the status bar's whole text
  // shows over the status bar while it is cut.
  tips_ = CreateToolTips(Handle);
  // ApplyLayout sets the areas of both tools with MoveTool, once the controls are in their final
  // places.
  AddTool(tips_, Panel1, kLayout.edit1.id, {});
  AddTool(tips_, StatusBar1, kStatusBar1, {});
}

// Runs at creation and after each DPI change. The toolbar takes a fixed scaled height, the status
// bar the height it chooses, and the panel what remains, so the status bar must be sized before
// the panel.
void TForm1::ApplyLayout() {
  const auto px = [this](int pixels) { return controls_.Scale(pixels); };
  const int width = px(kLayout.clientWidth), height = px(kLayout.clientHeight);
  const SIZE outer = OuterSize(width, height, kFormStyle, 0, controls_.Dpi());
  SetWindowPos(Handle, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  const int toolBarHeight = px(kLayout.toolBarHeight);
  SetWindowPos(ToolBar1, nullptr, 0, 0, width, toolBarHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  // The toolbar gets the new list before the old one is destroyed, so it does not hold a dead
  // handle in between. On the first call there is no old list.
  const HIMAGELIST previous = ImageList1;
  ImageList1 = CreateImageList1(px(kImageSize));
  SendMessageA(ToolBar1, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(ImageList1));
  if (previous) ImageList_Destroy(previous);
  SendMessageA(ToolBar1, TB_SETBITMAPSIZE, 0, MAKELPARAM(px(kImageSize), px(kImageSize)));
  // After the bitmaps: a toolbar recomputes its button size from them.
  SendMessageA(ToolBar1, TB_SETBUTTONSIZE, 0, MAKELPARAM(px(kLayout.buttonWidth), px(kLayout.buttonHeight)));

  SendMessageA(StatusBar1, WM_SIZE, 0, 0);  // it takes the bottom, as high as its font needs
  RECT status;
  GetWindowRect(StatusBar1, &status);
  // For example, a client height of 600 with a toolbar of 40 and a status bar of 22 leaves 538 for
  // the panel.
  const int panelHeight = height - toolBarHeight - (status.bottom - status.top);
  SetWindowPos(Panel1, nullptr, 0, toolBarHeight, width, panelHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(VirtualStringTree1, nullptr, 0, 0, px(kLayout.listWidth), panelHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
  const Rect& label5 = kLayout.label5.rect;
  // Moves the label up if it would run past the panel's bottom. With y 400, height 20 and a panel
  // of 410, min(400, 390) gives 390 and the label ends exactly at the edge.
  SetWindowPos(Label5, nullptr, px(label5.x), std::min(px(label5.y), panelHeight - px(label5.height)),
               px(label5.width), px(label5.height), SWP_NOZORDER | SWP_NOACTIVATE);
  FitColumn();

  MoveTool(tips_, Panel1, kLayout.edit1.id, RectIn(Edit1, Panel1));
  RECT statusArea;
  GetClientRect(StatusBar1, &statusArea);
  MoveTool(tips_, StatusBar1, kStatusBar1, statusArea);
  // The available width and the font may have changed, so the status text is cut afresh.
  ElideStatusLine();
}

// Only the suggested position is used; ApplyLayout derives the size from the layout at the new
// DPI, which must therefore be set first.
void TForm1::OnDpiChanged(UINT dpi, const RECT& suggested) {
  SetWindowPos(Handle, nullptr, suggested.left, suggested.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  controls_.SetDpi(dpi);
  ApplyLayout();
}

void TForm1::FitColumn() {
  // The whole client width, whether or not the vertical scroll bar takes part of it: a
  // wider column would bring a horizontal scroll bar with nothing to scroll to.
  RECT client;
  GetClientRect(VirtualStringTree1, &client);
  ListView_SetColumnWidth(VirtualStringTree1, 0, client.right);
}

void TForm1::FormCreate() {
  // The description group only displays; editing happens in the task editor.
  for (HWND control : {Edit1, ComboBox1, ComboBox2, ComboBox3}) EnableWindow(control, FALSE);
  LoadAndShowTaskList();
}

void TForm1::ShowStatus(const std::string& line) {
  // The whole line is kept so that a later layout can cut it again from the full text, not from
  // what was already shortened.
  statusText_ = line;
  ElideStatusLine();
}

void TForm1::ElideStatusLine() {
  int borders[3] = {};
  SendMessageA(StatusBar1, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
  RECT client;
  GetClientRect(StatusBar1, &client);
  const std::wstring whole = Widen(statusText_);
  // At 96 dpi, a bar 500 pixels wide with a horizontal border of 2 leaves 500 - 4 - 8 = 488 pixels
  // for the text.
  const std::wstring shown = ElidedToWidth(
      StatusBar1, whole, client.right - 2 * borders[0] - controls_.Scale(kStatusTextMargin));
  SendMessageW(StatusBar1, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(shown.c_str()));
  // The tip carries the full line only while the bar shows a shortened one; otherwise its text is
  // cleared.
  SetToolText(tips_, StatusBar1, kStatusBar1, shown == whole ? std::string() : statusText_);
}

// The win32:: prefix is needed because this member hides the free function of the same name.
void TForm1::ShowError(const std::string& text) { win32::ShowError(Handle, text); }

void TForm1::ShowCaption(const std::string& caption) { SetText(Handle, caption); }

void TForm1::ShowDescription(const Description& shown) {
  SetText(Edit1, shown.path);
  // The values serve directly as combo box indexes, so the items must stay in the order of those
  // values. CB_SETCURSEL sends no CBN_SELCHANGE, so nothing comes back as a user change.
  SendMessageA(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(shown.frequency), 0);
  SendMessageA(ComboBox2, CB_SETCURSEL, static_cast<WPARAM>(shown.day), 0);
  SendMessageA(ComboBox3, CB_SETCURSEL, static_cast<WPARAM>(shown.hour), 0);
}

std::string TForm1::VirtualStringTree1GetText(std::size_t index) const {
  return Session().Entries().At(index).task.name;
}

// Row and entry index must agree: the text is looked up by `row`, the check mark and selection
// come from `entry`. Each is written only if it differs, which avoids needless repainting.
void TForm1::ShowRow(int row, const ListEntry& entry) {
  std::string text = VirtualStringTree1GetText(static_cast<std::size_t>(row));
  if (ItemText(VirtualStringTree1, row) != text) {
    // LVM_SETITEMTEXTA takes the row from wParam; the zeroed structure selects column 0.
    LVITEMA item{};
    item.pszText = text.data();
    SendMessageA(VirtualStringTree1, LVM_SETITEMTEXTA, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
  }
  if ((ListView_GetCheckState(VirtualStringTree1, row) != 0) != entry.checked)
    ListView_SetCheckState(VirtualStringTree1, row, entry.checked);
  if ((ListView_GetItemState(VirtualStringTree1, row, LVIS_SELECTED) != 0) != entry.selected)
    ListView_SetItemState(VirtualStringTree1, row, entry.selected ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

void TForm1::ShowEntries() {
  // Only the rows that differ change, so the list keeps its scroll position and does not
  // flicker through a rebuild.
  showingEntries_ = true;
  const std::vector<ListEntry>& entries = Session().Entries().Entries();
  const auto rows = [this] { return static_cast<std::size_t>(ListView_GetItemCount(VirtualStringTree1)); };
  const auto rowShows = [this](std::size_t row, const ListEntry& entry) {
    return ItemText(VirtualStringTree1, static_cast<int>(row)) == entry.task.name &&
           (ListView_GetCheckState(VirtualStringTree1, static_cast<int>(row)) != 0) == entry.checked;
  };
  // Rows of deleted entries go first, so that the rows after them keep showing their entries.
  for (std::size_t row = 0, entry = 0; rows() > entries.size() && row < rows();) {
    // With rows A, B, C, D and entries A, C, D, row A matches, B does not match C and is deleted,
    // and the loop stops because the counts are now equal. If names changed as well, a wrong row
    // may go, but the next loop rewrites whatever differs.
    if (entry < entries.size() && rowShows(row, entries[entry])) {
      ++row;
      ++entry;
    } else {
      // Neither index advances: the next row has moved up into this place and is compared with the
      // same entry.
      ListView_DeleteItem(VirtualStringTree1, static_cast<int>(row));
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int row = static_cast<int>(i);
    if (i >= rows()) {
      // The row is inserted blank, and ShowRow then fills it in the same way as an existing one.
      LVITEMA item{};
      item.mask = LVIF_TEXT;
      item.iItem = row;
      char empty[] = "";
      item.pszText = empty;
      SendMessageA(VirtualStringTree1, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    ShowRow(row, entries[i]);
  }
  while (rows() > entries.size())
    ListView_DeleteItem(VirtualStringTree1, static_cast<int>(rows() - 1));
  // Keyboard focus follows a moved entry, which stays in view.
  if (std::optional<std::size_t> first = Session().Entries().FirstSelected()) {
    // The mask covers the focus bit alone, so the selection set by ShowRow stays as it is.
    ListView_SetItemState(VirtualStringTree1, static_cast<int>(*first), LVIS_FOCUSED, LVIS_FOCUSED);
    ListView_EnsureVisible(VirtualStringTree1, static_cast<int>(*first), FALSE);
  }
  FitColumn();
  // The list sends its notifications during the calls above, so the guard can be lifted as soon as
  // they are done.
  showingEntries_ = false;
}

void TForm1::RunEditor(bool createMode) {
  // The mode must be set before ShowModal, which builds the dialog from the editor's state.
  Form2->Editor().CreateMode = createMode;
  Form2->ShowModal(Handle);
}

bool TForm1::Ask(const std::string& question) { return AskNotification(Handle, question); }

SaveChangesAnswer TForm1::AskSaveChanges(const std::string& question) {
  return win32::AskSaveChanges(Handle, question);
}

// Posted rather than sent, so the calling handler finishes before the window is possibly
// destroyed, and closing still goes through FormCloseQuery.
void TForm1::CloseForm() { PostMessageA(Handle, WM_CLOSE, 0, 0); }

void TForm1::ShowServiceStatus(const std::string& line) { SetText(Label5, line); }

// Rereads the selection of all entries, because one event can cover many rows and then names item
// -1. This relies on row i showing entry i. Deselecting a row updates the entries but leaves the
// description as it was.
void TForm1::VirtualStringTree1Change(int item) {
  TaskEntries& entries = Session().Entries();
  for (std::size_t i = 0; i < entries.Count(); ++i)
    entries.At(i).selected =
        ListView_GetItemState(VirtualStringTree1, static_cast<int>(i), LVIS_SELECTED) != 0;

  // An event that names no entry (a change of all entries at once) shows nothing new.
  if (item < 0 || static_cast<std::size_t>(item) >= entries.Count() ||
      !entries.At(static_cast<std::size_t>(item)).selected)
    return;
  ShowDescription(Describe(entries.At(static_cast<std::size_t>(item)).task));
}

void TForm1::VirtualStringTree1Checked(int item) {
  if (item < 0) return;
  // The base class has a method of the same name that this one hides, hence the qualifier. The
  // check mark is read from the control, which already holds the new state.
  MainForm::VirtualStringTree1Checked(static_cast<std::size_t>(item),
                                      ListView_GetCheckState(VirtualStringTree1, item) != 0);
}

// The tip's text is taken from Edit1 at each move, so it follows the path currently shown there.
void TForm1::Edit1MouseMove() { SetToolText(tips_, Panel1, kLayout.edit1.id, WindowText(Edit1)); }

}  // namespace velmora::taskmanager::win32
