#include "taskmanager/win32/unit1.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "taskmanager/schedule_items.h"
#include "taskmanager/service_status_display.h"
#include "taskmanager/win32/control_ids.h"
#include "taskmanager/win32/form_support.h"
#include "taskmanager/win32/newtask.h"
#include "taskmanager/win32/resource.h"
#include "taskmanager/win32/toolbar_images.h"

namespace velmora::taskmanager::win32 {
namespace {

constexpr int kClientWidth = 582;
constexpr int kClientHeight = 380;
constexpr int kToolBarHeight = 49;
constexpr int kButtonWidth = 40;
constexpr int kButtonHeight = 38;
constexpr int kListWidth = 192;
constexpr int kColumnWidth = 188;
constexpr UINT_PTR kTimer1 = 1;
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

struct ToolButton {
  int command;
  int image;
  std::string_view hint;
};

// Left to right.
constexpr std::array<ToolButton, 7> kToolButtons = {{
    {kToolButton11, 0, "New task"},
    {kToolButton6, 6, "Edit task"},
    {kToolButton2, 1, "Delete task"},
    {kToolButton5, 5, "Save task list"},
    {kToolButton3, 2, "Down"},
    {kToolButton1, 3, "Up"},
    {kToolButton4, 4, "Exit"},
}};

std::string_view HintOf(UINT_PTR command) {
  for (const ToolButton& button : kToolButtons)
    if (static_cast<UINT_PTR>(button.command) == command) return button.hint;
  return {};
}

void RegisterClasses(HINSTANCE instance, WNDPROC formProc, WNDPROC panelProc, HICON icon,
                     HICON smallIcon) {
  WNDCLASSEXA form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = formProc;
  form.hInstance = instance;
  form.hIcon = icon;
  form.hIconSm = smallIcon;
  form.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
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

}  // namespace

TForm1::TForm1(platform::Platform& platform, std::string programDirectory)
    : platform_(platform), session_(*platform.registry, std::move(programDirectory)) {}

TForm1::~TForm1() {
  if (Handle) DestroyWindow(Handle);
  if (ImageList1) ImageList_Destroy(ImageList1);
  if (icon_) DestroyIcon(icon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

bool TForm1::Create(int showCommand) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  const auto icon = [instance](int sizeMetric) {
    const int size = GetSystemMetrics(sizeMetric);
    return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(VELMORA_IDI_APPLICATION),
                                         IMAGE_ICON, size, size, 0));
  };
  icon_ = icon(SM_CXICON);
  smallIcon_ = icon(SM_CXSMICON);
  RegisterClasses(instance, &TForm1::WindowProc, &TForm1::PanelProc, icon_, smallIcon_);

  const SIZE outer = OuterSize(kClientWidth, kClientHeight, kFormStyle, 0);
  CreateWindowExA(0, kForm1Class, std::string(kMainWindowCaption).c_str(), kFormStyle,
                  CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr, instance,
                  this);
  if (!Handle) return false;
  ShowWindow(Handle, showCommand);
  UpdateWindow(Handle);
  return true;
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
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
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrA(GetParent(window), GWLP_USERDATA));
  if (form) {
    switch (message) {
      case WM_COMMAND:
      case WM_NOTIFY:
        return form->Dispatch(message, wParam, lParam);
      case WM_MOUSEMOVE: {
        RECT edit;
        GetWindowRect(form->Edit1, &edit);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&edit), 2);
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
      BuildControls();
      Form2 = std::make_unique<TForm2>(session_.Entries());
      FormCreate();
      SetTimer(Handle, kTimer1, kStatusIntervalMs, nullptr);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) OnCommand(LOWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_SETFOCUS:  // the list is the window's only control that takes input
      SetFocus(VirtualStringTree1);
      return 0;
    case WM_TIMER:
      if (wParam == kTimer1) Timer1Timer();
      return 0;
    case WM_DESTROY:
      KillTimer(Handle, kTimer1);
      Handle = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(Handle, message, wParam, lParam);
  }
}

void TForm1::OnCommand(int id) {
  switch (id) {
    case kToolButton11: ToolButton11Click(); break;
    case kToolButton6: ToolButton6Click(); break;
    case kToolButton2: ToolButton2Click(); break;
    case kToolButton5: ToolButton5Click(); break;
    case kToolButton3: ToolButton3Click(); break;
    case kToolButton1: ToolButton1Click(); break;
    case kToolButton4: ToolButton4Click(); break;
    default: break;
  }
}

LRESULT TForm1::OnNotify(const NMHDR& header) {
  if (header.code == TTN_GETDISPINFOA) {
    auto& info = const_cast<NMTTDISPINFOA&>(reinterpret_cast<const NMTTDISPINFOA&>(header));
    const std::string_view hint = HintOf(header.idFrom);
    lstrcpynA(info.szText, std::string(hint).c_str(), sizeof info.szText);
    return 0;
  }
  if (header.code == TTN_GETDISPINFOW) {  // the toolbar may ask in UTF-16 whatever we are
    auto& info = const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(header));
    const std::string hint(HintOf(header.idFrom));
    MultiByteToWideChar(CP_ACP, 0, hint.c_str(), -1, info.szText,
                        static_cast<int>(std::size(info.szText)));
    return 0;
  }
  if (header.hwndFrom == VirtualStringTree1 && header.code == LVN_ITEMCHANGED && !showingEntries_) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    if (!(change.uChanged & LVIF_STATE)) return 0;
    const UINT changed = change.uNewState ^ change.uOldState;
    if (changed & LVIS_STATEIMAGEMASK) VirtualStringTree1Checked(change.iItem);
    if (changed & LVIS_SELECTED) VirtualStringTree1Change(change.iItem);
  }
  return 0;
}

void TForm1::BuildControls() {
  BuildToolBar();

  StatusBar1 = CreateControl(Handle, STATUSCLASSNAMEA, "", 0, kStatusBar1, 0, 0, 0, 0);
  RECT status;
  GetWindowRect(StatusBar1, &status);
  const int panelHeight = kClientHeight - kToolBarHeight - (status.bottom - status.top);

  Panel1 = CreateControl(Handle, kPanelClass, "", WS_CLIPSIBLINGS, kPanel1, 0, kToolBarHeight,
                         kClientWidth, panelHeight);
  VirtualStringTree1 = CreateControl(Panel1, WC_LISTVIEWA, "",
                                     LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP,
                                     kVirtualStringTree1, 0, 0, kListWidth, panelHeight,
                                     WS_EX_CLIENTEDGE);
  ListView_SetExtendedListViewStyle(VirtualStringTree1,
                                    LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  std::string heading(kTaskListColumn);
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = kColumnWidth;
  column.pszText = heading.data();
  SendMessageA(VirtualStringTree1, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));

  BuildDescription(panelHeight);
}

void TForm1::BuildToolBar() {
  ToolBar1 = CreateControl(Handle, TOOLBARCLASSNAMEA, "",
                           TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NOPARENTALIGN |
                               CCS_NODIVIDER,
                           kToolBar1, 0, 0, kClientWidth, kToolBarHeight);
  ImageList1 = CreateImageList1();
  SendMessageA(ToolBar1, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageA(ToolBar1, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(ImageList1));
  SendMessageA(ToolBar1, TB_SETBITMAPSIZE, 0, MAKELPARAM(kImageSize, kImageSize));
  std::array<TBBUTTON, kToolButtons.size()> buttons{};
  for (std::size_t i = 0; i < kToolButtons.size(); ++i) {
    buttons[i].iBitmap = kToolButtons[i].image;
    buttons[i].idCommand = kToolButtons[i].command;
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].fsStyle = BTNS_BUTTON;
    buttons[i].iString = -1;
  }
  SendMessageA(ToolBar1, TB_ADDBUTTONSA, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
  // After the buttons: a toolbar recomputes its button size when buttons are added.
  SendMessageA(ToolBar1, TB_SETBUTTONSIZE, 0, MAKELPARAM(kButtonWidth, kButtonHeight));
}

void TForm1::BuildDescription(int panelHeight) {
  // The group boxes are siblings drawn beneath the controls they frame, all children of
  // Panel1, so every notification reaches the form through one window.
  constexpr int gx = kListWidth + 8, gy = 6;  // GroupBox1's origin in Panel1
  constexpr int sx = gx + 12, sy = gy + 72;   // GroupBox2's origin in Panel1
  GroupBox1 = CreateControl(Panel1, WC_BUTTONA, "Task description", BS_GROUPBOX, kForm1GroupBox1,
                            gx, gy, kClientWidth - kListWidth - 16, 236);
  Label1 = Caption(Panel1, kForm1Label1, "List object file:", gx + 12, gy + 22, 200);
  Edit1 = CreateControl(Panel1, WC_EDITA, "", ES_AUTOHSCROLL, kForm1Edit1, gx + 12, gy + 39, 350,
                        22, WS_EX_CLIENTEDGE);
  GroupBox2 = CreateControl(Panel1, WC_BUTTONA, "Schedule", BS_GROUPBOX, kForm1GroupBox2, sx, sy,
                            350, 152);
  Label2 = Caption(Panel1, kForm1Label2, "Frequency:", sx + 12, sy + 22, 200);
  ComboBox1 = ItemBox(Panel1, kForm1ComboBox1, kMainFrequencyItems, sx + 12, sy + 39, 200);
  Label3 = Caption(Panel1, kForm1Label3, "Day of week:", sx + 12, sy + 68, 200);
  ComboBox2 = ItemBox(Panel1, kForm1ComboBox2, kDayItems, sx + 12, sy + 85, 200);
  Label4 = Caption(Panel1, kForm1Label4, "Time:", sx + 12, sy + 114, 60);
  ComboBox3 = ItemBox(Panel1, kForm1ComboBox3, TimeItems(), sx + 72, sy + 110, 140);

  Label5 = Caption(Panel1, kForm1Label5, kInitialServiceStatus, kListWidth + 10,
                   std::min(254, panelHeight - 18), kClientWidth - kListWidth - 20);

  // Edit1's tooltip: a tool over Edit1's rectangle in Panel1, whose text follows Edit1.
  edit1Tip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  TTTOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = Panel1;
  tool.uId = kForm1Edit1;
  GetWindowRect(Edit1, &tool.rect);
  MapWindowPoints(nullptr, Panel1, reinterpret_cast<POINT*>(&tool.rect), 2);
  char empty[] = "";
  tool.lpszText = empty;
  SendMessageA(edit1Tip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::FormCreate() {
  // The description group only displays; editing happens in the task editor.
  for (HWND control : {Edit1, ComboBox1, ComboBox2, ComboBox3}) EnableWindow(control, FALSE);
  ShowReport(session_.LoadTaskList());
  ShowEntries();
}

void TForm1::ShowReport(const Report& report) {
  if (report.status)
    SendMessageA(StatusBar1, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(report.status->c_str()));
  if (report.error) ShowError(Handle, *report.error);
}

std::string TForm1::VirtualStringTree1GetText(std::size_t index) const {
  return session_.Entries().At(index).task.name;
}

void TForm1::ShowEntries() {
  showingEntries_ = true;
  const TaskEntries& entries = session_.Entries();
  ListView_DeleteAllItems(VirtualStringTree1);
  for (std::size_t i = 0; i < entries.Count(); ++i) {
    std::string text = VirtualStringTree1GetText(i);
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = text.data();
    SendMessageA(VirtualStringTree1, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    ListView_SetCheckState(VirtualStringTree1, item.iItem, entries.At(i).checked);
    if (entries.At(i).selected)
      ListView_SetItemState(VirtualStringTree1, item.iItem, LVIS_SELECTED, LVIS_SELECTED);
  }
  // Keyboard focus follows a moved entry.
  if (std::optional<std::size_t> first = entries.FirstSelected())
    ListView_SetItemState(VirtualStringTree1, static_cast<int>(*first), LVIS_FOCUSED,
                          LVIS_FOCUSED);
  showingEntries_ = false;
}

void TForm1::ShowEditor(bool createMode) {
  Form2->Editor().CreateMode = createMode;
  Form2->ShowModal(Handle);
  ShowEntries();  // the editor writes straight into the list
}

void TForm1::ToolButton11Click() { ShowEditor(true); }

void TForm1::ToolButton6Click() {
  if (session_.EditTaskOpensEditor()) ShowEditor(false);
}

void TForm1::ToolButton2Click() {
  session_.Entries().DeleteSelected();
  ShowEntries();
}

void TForm1::ToolButton5Click() {
  ShowReport(session_.SaveTaskList(
      [this](const std::string& question) { return AskNotification(Handle, question); }));
}

void TForm1::ToolButton3Click() {
  session_.Entries().MoveFirstSelectedDown();
  ShowEntries();
}

void TForm1::ToolButton1Click() {
  session_.Entries().MoveFirstSelectedUp();
  ShowEntries();
}

void TForm1::ToolButton4Click() { DestroyWindow(Handle); }

void TForm1::VirtualStringTree1Change(int item) {
  TaskEntries& entries = session_.Entries();
  for (std::size_t i = 0; i < entries.Count(); ++i)
    entries.At(i).selected =
        ListView_GetItemState(VirtualStringTree1, static_cast<int>(i), LVIS_SELECTED) != 0;

  // An event that names no entry (a change of all entries at once) shows nothing new.
  if (item < 0 || static_cast<std::size_t>(item) >= entries.Count() ||
      !entries.At(static_cast<std::size_t>(item)).selected)
    return;
  const Description shown = Describe(entries.At(static_cast<std::size_t>(item)).task);
  SetText(Edit1, shown.path);
  SendMessageA(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(shown.frequency), 0);
  SendMessageA(ComboBox2, CB_SETCURSEL, static_cast<WPARAM>(shown.day), 0);
  SendMessageA(ComboBox3, CB_SETCURSEL, static_cast<WPARAM>(shown.hour), 0);
}

void TForm1::VirtualStringTree1Checked(int item) {
  TaskEntries& entries = session_.Entries();
  if (item < 0 || static_cast<std::size_t>(item) >= entries.Count()) return;
  entries.At(static_cast<std::size_t>(item)).checked =
      ListView_GetCheckState(VirtualStringTree1, item) != 0;
}

void TForm1::Edit1MouseMove() {
  const std::string text = WindowText(Edit1);
  TTTOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = Panel1;
  tool.uId = kForm1Edit1;
  tool.lpszText = const_cast<char*>(text.c_str());
  SendMessageA(edit1Tip_, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::Timer1Timer() {
  if (std::optional<std::string> text = taskmanager::Timer1Timer(*platform_.services))
    SetText(Label5, *text);
}

}  // namespace velmora::taskmanager::win32
