// SPDX-License-Identifier: Apache-2.0
#include "gui_driver.h"

#include <cstdio>

#include <commctrl.h>

#include <thread>
#include <vector>

#include "taskmanager/task_manager_session.h"
#include "taskmanager/win32/control_ids.h"

namespace velmora::taskmanager::win32::testing {
namespace {

constexpr int kMessageBoxTextId = 0xFFFF;  // the static that holds a message box's text

// Carries the criteria into the EnumWindows callback and the result out. The views are borrowed,
// which works because the enumeration ends before FindTopLevel returns.
struct Search {
  DWORD processId;
  std::string_view windowClass;
  std::string_view caption;
  HWND found = nullptr;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  // The caption comes last because Text sends a message that may wait up to five seconds; windows
  // of other processes are ruled out before they are asked.
  if (owner == search.processId && search.windowClass == name && IsWindowVisible(window) &&
      Text(window) == search.caption) {
    search.found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindTopLevel(DWORD processId, std::string_view windowClass, std::string_view caption) {
  Search search{processId, windowClass, caption};
  // The return value is no use here: EnumWindows also reports FALSE when the callback stops it at
  // a match. Null in `found` means that nothing matched.
  EnumWindows(&MatchTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct ById {
  int id;
  std::string_view windowClass;
  HWND found = nullptr;
};

BOOL CALLBACK MatchId(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<ById*>(context);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  // An empty class accepts any window with the id. The class matters where nested controls repeat
  // one id.
  if (GetDlgCtrlID(window) == search.id &&
      (search.windowClass.empty() || search.windowClass == name)) {
    search.found = window;
    return FALSE;
  }
  return TRUE;
}

// Memory inside the driven process, for messages whose parameters are pointers: those
// are not carried across processes.
class RemoteBuffer {
 public:
  RemoteBuffer(DWORD processId, std::size_t size)
      : process_(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                             processId)),
        address_(VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE,
                                PAGE_READWRITE)) {}
  // The memory is released while the process handle is still open, and MEM_RELEASE requires a size
  // of 0.
  ~RemoteBuffer() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  // The result is an address in the driven process. It may be put into a message or structure for
  // that process but must not be dereferenced here.
  char* At(std::size_t offset) const { return static_cast<char*>(address_) + offset; }
  void Write(std::size_t offset, const void* data, std::size_t size) const {
    WriteProcessMemory(process_, At(offset), data, size, nullptr);
  }
  void Read(std::size_t offset, void* data, std::size_t size) const {
    ReadProcessMemory(process_, At(offset), data, size, nullptr);
  }

 private:
  // Declared before `address_` because members are initialised in declaration order and the
  // allocation needs this handle.
  HANDLE process_;
  void* address_;
};

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so even a zero limit gives it one chance. The wait
  // can overrun the limit by one sleep plus the time `done` itself takes.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string Text(HWND window) {
  char text[4096] = {};
  // Starts at 0 so that a window which does not answer yields an empty string. Longer texts are
  // cut at 4095 bytes plus the terminator.
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  return std::string(text, copied);
}

std::wstring WideText(HWND window) {
  wchar_t text[4096] = {};
  DWORD_PTR copied = 0;
  // The wide message counts characters, not bytes, hence std::size instead of sizeof.
  SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  return std::wstring(text, copied);
}

void SetText(HWND window, std::string_view text) {
  // The copy supplies the terminating null that a string_view need not have, and it lives until
  // the synchronous send returns.
  SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(std::string(text).c_str()));
}

int Selection(HWND combo) { return static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0)); }

std::string MessageBoxText(HWND box) { return Text(GetDlgItem(box, kMessageBoxTextId)); }

RunningProgram::RunningProgram(const std::string& exePath) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  std::string commandLine = "\"" + exePath + "\"";
  if (!CreateProcessA(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process_)) {
    // The test then finds no main window; this says why.
    std::fprintf(stderr, "CreateProcessA %s failed: error %lu\n", exePath.c_str(), GetLastError());
    return;
  }
  processId_ = process_.dwProcessId;
  WaitUntil([this] {
    form_ = FindTopLevel(processId_, kForm1Class, kMainWindowCaption);
    return form_ != nullptr;
  });
}

// `process_` stays zeroed, so the destructor leaves the program running. Exit and WaitForExit have
// no handle to wait on here and return false.
RunningProgram::RunningProgram(HWND form) : form_(form) {
  GetWindowThreadProcessId(form, &processId_);
}

RunningProgram::~RunningProgram() {
  if (!process_.hProcess) return;
  // A zero timeout merely asks whether the process still runs. Termination is asynchronous, so the
  // second wait lets it finish before the next test starts.
  if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.hProcess, 1);  // a failed test left it running
    WaitForSingleObject(process_.hProcess, 10000);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

bool RunningProgram::Exit() {
  // The command is posted; if the program answers with a question, nobody replies and the wait
  // ends with false after ten seconds.
  Command(form_, ToolButtonCommand(4));
  return WaitForExit();
}

bool RunningProgram::WaitForExit() const {
  return WaitForSingleObject(process_.hProcess, 10000) == WAIT_OBJECT_0;
}

HWND RunningProgram::Control(int id, HWND root, std::string_view windowClass) const {
  ById search{id, windowClass};
  // The enumeration descends through nested children, so controls inside a panel are found from
  // the main window too. The first match wins.
  EnumChildWindows(root ? root : form_, &MatchId, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND RunningProgram::WaitForDialog(std::string_view caption) const {
  HWND dialog = nullptr;
  WaitUntil([&] {
    // "#32770" is the system's dialog class, which message boxes share, so this finds both kinds.
    dialog = FindTopLevel(processId_, "#32770", caption);
    return dialog != nullptr;
  });
  return dialog;
}

bool RunningProgram::WaitForDialogGone(HWND dialog) const {
  // A hidden window counts as gone, whether or not its handle has been destroyed.
  return WaitUntil([dialog] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
}

void RunningProgram::Command(HWND window, int id, int code) const {
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, code), 0);
}

void RunningProgram::Choose(HWND dialog, int comboId, int index) const {
  HWND combo = Control(comboId, dialog);
  // CB_SETCURSEL does not raise CBN_SELCHANGE, so the notification follows by hand. Both are sent,
  // not posted: controls that depend on the choice are up to date on return.
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
}

std::string RunningProgram::ToolTip(HWND toolbar, int command) const {
  HWND tips = reinterpret_cast<HWND>(SendMessageA(toolbar, TB_GETTOOLTIPS, 0, 0));
  return TipText(tips, toolbar, static_cast<UINT_PTR>(command));
}

std::string RunningProgram::ToolTipOf(HWND window, UINT_PTR id) const {
  struct Tips {
    DWORD processId;
    std::vector<HWND> found;
  } tips{processId_, {}};
  EnumWindows(
      [](HWND candidate, LPARAM context) -> BOOL {
        auto& search = *reinterpret_cast<Tips*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(candidate, &owner);
        char name[64] = {};
        GetClassNameA(candidate, name, sizeof name);
        // Visibility is not checked, since a tooltip control stays hidden until it has something
        // to show.
        if (owner == search.processId && std::string_view(name) == TOOLTIPS_CLASSA)
          search.found.push_back(candidate);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tips));
  for (HWND candidate : tips.found)
    if (std::string text = TipText(candidate, window, id); !text.empty()) return text;
  return {};
}

std::string RunningProgram::TipText(HWND tips, HWND window, UINT_PTR id) const {
  // The UTF-16 request: the ANSI one gives at most 80 bytes of the text.
  constexpr std::size_t kTextSize = 1024;
  // One block holds the request at offset 0 and the text right behind it. The layout relies on
  // both processes having the same pointer size.
  RemoteBuffer remote(processId_, sizeof(TTTOOLINFOW) + kTextSize * sizeof(wchar_t));
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window;
  tool.uId = id;
  // This pointer must be the remote address, because the program is the one that writes through
  // it.
  tool.lpszText = reinterpret_cast<wchar_t*>(remote.At(sizeof(TTTOOLINFOW)));
  remote.Write(0, &tool, sizeof tool);
  // An empty text is placed first, so a control that does not know the tool leaves an empty answer
  // instead of stale memory.
  const wchar_t nothing = L'\0';
  remote.Write(sizeof(TTTOOLINFOW), &nothing, sizeof nothing);
  SendMessageW(tips, TTM_GETTEXTW, kTextSize, reinterpret_cast<LPARAM>(remote.At(0)));
  wchar_t text[kTextSize] = {};
  // Reads 1023 of the 1024 characters; the last one stays zero and terminates the text.
  remote.Read(sizeof(TTTOOLINFOW), text, (kTextSize - 1) * sizeof(wchar_t));
  char ansi[4 * kTextSize] = {};
  WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, nullptr);
  return ansi;
}

void RunningProgram::PressKey(WORD key, bool control, bool alt) const {
  std::vector<WORD> held;
  if (control) held.push_back(VK_CONTROL);
  if (alt) held.push_back(VK_MENU);
  std::vector<INPUT> inputs;
  const auto add = [&inputs](WORD code, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  // Modifiers go down first and come up last in reverse order. Ctrl+S becomes Ctrl down, S down, S
  // up, Ctrl up, inserted by a single SendInput call so that other input cannot fall between them.
  for (WORD code : held) add(code, false);
  add(key, false);
  add(key, true);
  for (auto code = held.rbegin(); code != held.rend(); ++code) add(*code, true);
  // Hardware input goes to the foreground window: the form, or the box or dialog it shows.
  HWND front = GetLastActivePopup(form_);
  SetForegroundWindow(front ? front : form_);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  std::this_thread::sleep_for(200ms);  // the program takes the keys in its own time
}

HWND RunningProgram::Focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(form_, nullptr), &info);
  return info.hwndFocus;
}

void RunningProgram::DoubleClick(HWND window, POINT at) const {
  const LPARAM where = MAKELPARAM(at.x, at.y);
  // This is the order in which Windows delivers a double click. Posting keeps the caller free when
  // the click opens a modal dialog.
  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
  PostMessageA(window, WM_LBUTTONUP, 0, where);
  PostMessageA(window, WM_LBUTTONDBLCLK, MK_LBUTTON, where);
  PostMessageA(window, WM_LBUTTONUP, 0, where);
}

HWND RunningProgram::List() const { return Control(kVirtualStringTree1); }

bool RunningProgram::ListSelected(int item) const {
  return SendMessageA(List(), LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_SELECTED) != 0;
}

bool RunningProgram::ListFocused(int item) const {
  return SendMessageA(List(), LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_FOCUSED) != 0;
}

int RunningProgram::ListTopIndex() const {
  return static_cast<int>(SendMessageA(List(), LVM_GETTOPINDEX, 0, 0));
}

int RunningProgram::ListColumnWidth() const {
  return static_cast<int>(SendMessageA(List(), LVM_GETCOLUMNWIDTH, 0, 0));
}

POINT RunningProgram::ListItemCentre(int item) const {
  RemoteBuffer remote(processId_, sizeof(RECT));
  RECT bounds{};
  // LVM_GETITEMRECT reads the wanted part of the item from `left` and then overwrites the whole
  // rectangle, so the request has to be written before sending.
  bounds.left = LVIR_LABEL;
  remote.Write(0, &bounds, sizeof bounds);
  SendMessageA(List(), LVM_GETITEMRECT, static_cast<WPARAM>(item),
               reinterpret_cast<LPARAM>(remote.At(0)));
  remote.Read(0, &bounds, sizeof bounds);
  return {(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
}

int RunningProgram::ListCount() const {
  return static_cast<int>(SendMessageA(List(), LVM_GETITEMCOUNT, 0, 0));
}

std::string RunningProgram::ListText(int item) const {
  constexpr std::size_t kTextSize = 512;
  RemoteBuffer remote(processId_, sizeof(LVITEMA) + kTextSize);
  LVITEMA request{};
  request.iSubItem = 0;
  request.pszText = remote.At(sizeof(LVITEMA));
  request.cchTextMax = kTextSize;
  remote.Write(0, &request, sizeof request);
  const auto length = static_cast<std::size_t>(SendMessageA(
      List(), LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(remote.At(0))));
  // The message returns the length without the terminator, at most 511 here, and exactly that many
  // bytes are fetched.
  std::string text(length, '\0');
  remote.Read(sizeof(LVITEMA), text.data(), length);
  return text;
}

bool RunningProgram::ListChecked(int item) const {
  const auto state = static_cast<UINT>(
      SendMessageA(List(), LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK));
  // The list view keeps its check box as a state image: 1 is unchecked, 2 is checked. The index
  // sits in bits 12 to 15, so checked reads as 0x2000.
  return (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
}

void RunningProgram::SetItemState(int item, UINT state, UINT mask) const {
  RemoteBuffer remote(processId_, sizeof(LVITEMA));
  LVITEMA change{};
  // Only bits set in the mask change; a selection change therefore leaves the check box alone, and
  // the reverse.
  change.stateMask = mask;
  change.state = state;
  remote.Write(0, &change, sizeof change);
  SendMessageA(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(item),
               reinterpret_cast<LPARAM>(remote.At(0)));
}

void RunningProgram::SetListChecked(int item, bool checked) const {
  SetItemState(item, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

void RunningProgram::SelectOnly(int item) const {
  // Item -1 addresses all entries at once. Focus moves along with the selection because keys act
  // on the focused entry.
  SetItemState(-1, 0, LVIS_SELECTED);
  SetItemState(item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

}  // namespace velmora::taskmanager::win32::testing
