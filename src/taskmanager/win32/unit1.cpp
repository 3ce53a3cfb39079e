#include "taskmanager/win32/unit1.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "taskmanager/form_layout.h"
#include "taskmanager/schedule_items.h"
#include "taskmanager/win32/control_ids.h"
#include "taskmanager/win32/form_support.h"
#include "taskmanager/win32/newtask.h"
#include "taskmanager/win32/resource.h"
#include "taskmanager/win32/toolbar_images.h"

namespace velmora::taskmanager::win32 {
namespace {

constexpr const MainFormLayout& kLayout = kForm1Layout;
constexpr UINT_PTR kTimer1 = 1;
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr const auto& kToolBar = kToolButtons<int>;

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
    : MainForm(platform, std::move(programDirectory)) {
  for (const ToolButtonSpec<int>& spec : kToolBar) this->*spec.field = ToolButtonCommand(spec.number);
}

const ToolButtonSpec<int>* TForm1::ToolButtonOf(UINT_PTR command) const {
  for (const ToolButtonSpec<int>& spec : kToolBar)
    if (static_cast<UINT_PTR>(this->*spec.field) == command) return &spec;
  return nullptr;
}

std::string_view TForm1::HintOf(UINT_PTR command) const {
  const ToolButtonSpec<int>* spec = ToolButtonOf(command);
  return spec ? spec->hint : std::string_view();
}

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

  const SIZE outer = OuterSize(kLayout.clientWidth, kLayout.clientHeight, kFormStyle, 0);
  CreateWindowExA(0, kForm1Class, std::string(kMainWindowCaption).c_str(), kFormStyle,
                  CW_USEDEFAULT, CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr, instance,
                  this);
  if (!Handle) return false;
  ShowWindow(Handle, showCommand);
  UpdateWindow(Handle);
  FormShown();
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
      Form2 = std::make_unique<TForm2>(Session().Entries());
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
    case WM_CLOSE:  // the close box, Alt+F4 and Exit
      if (FormCloseQuery()) DestroyWindow(Handle);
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
  if (const ToolButtonSpec<int>* spec = ToolButtonOf(static_cast<UINT_PTR>(id))) (this->*spec->click)();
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
  const int panelHeight = kLayout.clientHeight - kLayout.toolBarHeight - (status.bottom - status.top);

  Panel1 = CreateControl(Handle, kPanelClass, "", WS_CLIPSIBLINGS, kPanel1, 0, kLayout.toolBarHeight,
                         kLayout.clientWidth, panelHeight);
  VirtualStringTree1 = CreateControl(Panel1, WC_LISTVIEWA, "",
                                     LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP,
                                     kVirtualStringTree1, 0, 0, kLayout.listWidth, panelHeight,
                                     WS_EX_CLIENTEDGE);
  ListView_SetExtendedListViewStyle(VirtualStringTree1,
                                    LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  std::string heading(kTaskListColumn);
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = kLayout.columnWidth;
  column.pszText = heading.data();
  SendMessageA(VirtualStringTree1, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));

  BuildDescription(panelHeight);
}

void TForm1::BuildToolBar() {
  ToolBar1 = CreateControl(Handle, TOOLBARCLASSNAMEA, "",
                           TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NOPARENTALIGN |
                               CCS_NODIVIDER,
                           kToolBar1, 0, 0, kLayout.clientWidth, kLayout.toolBarHeight);
  ImageList1 = CreateImageList1();
  SendMessageA(ToolBar1, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageA(ToolBar1, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(ImageList1));
  SendMessageA(ToolBar1, TB_SETBITMAPSIZE, 0, MAKELPARAM(kImageSize, kImageSize));
  std::array<TBBUTTON, kToolBar.size()> buttons{};
  for (std::size_t i = 0; i < kToolBar.size(); ++i) {
    buttons[i].iBitmap = static_cast<int>(kToolBar[i].image);
    buttons[i].idCommand = this->*kToolBar[i].field;
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].fsStyle = BTNS_BUTTON;
    buttons[i].iString = -1;
  }
  SendMessageA(ToolBar1, TB_ADDBUTTONSA, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
  // After the buttons: a toolbar recomputes its button size when buttons are added.
  SendMessageA(ToolBar1, TB_SETBUTTONSIZE, 0, MAKELPARAM(kLayout.buttonWidth, kLayout.buttonHeight));
}

void TForm1::BuildDescription(int panelHeight) {
  // The group boxes are siblings drawn beneath the controls they frame, all children of
  // Panel1, so every notification reaches the form through one window.
  const auto inGroup1 = [](const Placement& control) { return Within(kLayout.groupBox1, control); };
  GroupBox1 = CreateControl(Panel1, WC_BUTTONA, kLayout.groupBox1, BS_GROUPBOX);
  Label1 = Caption(Panel1, inGroup1(kLayout.label1));
  Edit1 = CreateControl(Panel1, WC_EDITA, inGroup1(kLayout.edit1), ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  BuildSchedule(*this, Panel1, kLayout.groupBox1, kLayout.schedule, kMainFrequencyItems);

  // The status bar's real height may leave less room than the layout assumes.
  Placement label5 = kLayout.label5;
  label5.rect.y = std::min(label5.rect.y, panelHeight - label5.rect.height);
  Label5 = Caption(Panel1, label5);

  // Edit1's tooltip: a tool over Edit1's rectangle in Panel1, whose text follows Edit1.
  edit1Tip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  TTTOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = Panel1;
  tool.uId = kLayout.edit1.id;
  GetWindowRect(Edit1, &tool.rect);
  MapWindowPoints(nullptr, Panel1, reinterpret_cast<POINT*>(&tool.rect), 2);
  char empty[] = "";
  tool.lpszText = empty;
  SendMessageA(edit1Tip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::FormCreate() {
  // The description group only displays; editing happens in the task editor.
  for (HWND control : {Edit1, ComboBox1, ComboBox2, ComboBox3}) EnableWindow(control, FALSE);
  LoadAndShowTaskList();
}

void TForm1::ShowStatus(const std::string& line) {
  SendMessageA(StatusBar1, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

void TForm1::ShowError(const std::string& text) { win32::ShowError(Handle, text); }

void TForm1::ShowCaption(const std::string& caption) { SetText(Handle, caption); }

void TForm1::ShowDescription(const Description& shown) {
  SetText(Edit1, shown.path);
  SendMessageA(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(shown.frequency), 0);
  SendMessageA(ComboBox2, CB_SETCURSEL, static_cast<WPARAM>(shown.day), 0);
  SendMessageA(ComboBox3, CB_SETCURSEL, static_cast<WPARAM>(shown.hour), 0);
}

std::string TForm1::VirtualStringTree1GetText(std::size_t index) const {
  return Session().Entries().At(index).task.name;
}

void TForm1::ShowEntries() {
  showingEntries_ = true;
  const TaskEntries& entries = Session().Entries();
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

void TForm1::RunEditor(bool createMode) {
  Form2->Editor().CreateMode = createMode;
  Form2->ShowModal(Handle);
}

bool TForm1::Ask(const std::string& question) { return AskNotification(Handle, question); }

SaveChangesAnswer TForm1::AskSaveChanges(const std::string& question) {
  return win32::AskSaveChanges(Handle, question);
}

void TForm1::CloseForm() { PostMessageA(Handle, WM_CLOSE, 0, 0); }

void TForm1::ShowServiceStatus(const std::string& line) { SetText(Label5, line); }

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
  MainForm::VirtualStringTree1Checked(static_cast<std::size_t>(item),
                                      ListView_GetCheckState(VirtualStringTree1, item) != 0);
}

void TForm1::Edit1MouseMove() {
  const std::string text = WindowText(Edit1);
  TTTOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = Panel1;
  tool.uId = kLayout.edit1.id;
  tool.lpszText = const_cast<char*>(text.c_str());
  SendMessageA(edit1Tip_, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
}

}  // namespace velmora::taskmanager::win32
