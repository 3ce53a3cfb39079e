// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/win32/form_support.h"

#include "taskmanager/schedule_items.h"
#include "taskmanager/task_editor.h"
#include "taskmanager/task_manager_session.h"

namespace velmora::taskmanager::win32 {
namespace {

constexpr int kFontPoints = 8;

HFONT CreateFormFont(UINT dpi) {
  // A negative height asks for the character height without internal leading, which is what a
  // point size measures. At 96 dpi, 8 points give 8 * 96 / 72 = 10.67, rounded to -11; at 144 dpi
  // they give -16.
  const int height = -MulDiv(kFontPoints, static_cast<int>(dpi), 72);
  return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
}

// A message box goes where the system puts it, which need not be over its owner; this
// moves the box of this thread that activates next to the centre of `owner`.
class CentredOverOwner {
 public:
  explicit CentredOverOwner(HWND owner) {
    owner_ = owner;
    hook_ = owner ? SetWindowsHookExA(WH_CBT, &CentredOverOwner::Hook, nullptr,
                                      GetCurrentThreadId())
                  : nullptr;
  }
  ~CentredOverOwner() {
    if (hook_) UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
  }
  CentredOverOwner(const CentredOverOwner&) = delete;
  CentredOverOwner& operator=(const CentredOverOwner&) = delete;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    const HHOOK hook = hook_;
    if (code == HCBT_ACTIVATE && hook) {
      // Removed before the box is moved, so that later activations on this thread, such as the
      // owner's when the box closes, are left alone.
      UnhookWindowsHookEx(hook);  // only the box itself
      hook_ = nullptr;
      const auto box = reinterpret_cast<HWND>(wParam);
      RECT over{}, frame{};
      GetWindowRect(owner_, &over);
      GetWindowRect(box, &frame);
      const int width = frame.right - frame.left, height = frame.bottom - frame.top;
      // Half the leftover width goes to each side: an owner from 100 to 900 and a box 300 wide
      // give (100 + 900 - 300) / 2 = 350, which leaves 250 on both sides.
      SetWindowPos(box, nullptr, (over.left + over.right - width) / 2,
                   (over.top + over.bottom - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    return CallNextHookEx(hook, code, wParam, lParam);
  }

  // A hook procedure gets no user pointer, so its state is static, and per thread because the hook
  // is too. It serves one box at a time.
  static thread_local inline HHOOK hook_ = nullptr;
  static thread_local inline HWND owner_ = nullptr;
};

int MessageBoxOf(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  CentredOverOwner centred(owner);
  return MessageBoxA(owner, std::string(text).c_str(), std::string(caption).c_str(), type);
}

}  // namespace

ScaledControls::ScaledControls(UINT dpi) : dpi_(dpi), font_(CreateFormFont(dpi)) {}

ScaledControls::~ScaledControls() { DeleteObject(font_); }

HWND ScaledControls::Create(HWND parent, const char* windowClass, std::string_view text,
                            DWORD style, int id, DWORD exStyle) {
  HWND control = CreateWindowExA(exStyle, windowClass, std::string(text).c_str(),
                                 WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleA(nullptr), nullptr);
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  placed_.push_back({control, std::nullopt});
  return control;
}

HWND ScaledControls::Create(HWND parent, const char* windowClass, std::string_view text,
                            DWORD style, int id, const Rect& rect, DWORD exStyle) {
  HWND control = Create(parent, windowClass, text, style, id, exStyle);
  placed_.back().rect = rect;
  Place(placed_.back());
  return control;
}

HWND ScaledControls::Create(HWND parent, const char* windowClass, const Placement& placement,
                            DWORD style, DWORD exStyle) {
  return Create(parent, windowClass, placement.text, style, placement.id, placement.rect, exStyle);
}

void ScaledControls::Place(const Placed& control) const {
  if (!control.rect) return;
  const Rect& at = *control.rect;
  SetWindowPos(control.window, nullptr, Scale(at.x), Scale(at.y), Scale(at.width),
               Scale(at.height), SWP_NOZORDER | SWP_NOACTIVATE);
}

void ScaledControls::SetDpi(UINT dpi) {
  if (dpi == dpi_) return;
  // The old font is kept until each control has been given the new one, since a control may still
  // paint with it.
  const HFONT old = font_;
  dpi_ = dpi;
  font_ = CreateFormFont(dpi);
  for (const Placed& control : placed_) {
    SendMessageA(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    Place(control);
  }
  DeleteObject(old);
}

UINT DpiOf(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi ? dpi : kLayoutDpi;
}

HWND Caption(ScaledControls& controls, HWND parent, const Placement& placement) {
  return controls.Create(parent, WC_STATICA, placement, SS_LEFT | SS_NOPREFIX);
}

void BuildSchedule(Win32ScheduleControls& schedule, ScaledControls& controls, HWND parent,
                   const Placement& group1, const ScheduleLayout& layout,
                   std::span<const std::string_view> frequencies) {
  // Siblings of the group boxes, drawn above them, so their notifications reach `parent`.
  const Placement group2 = Within(group1, layout.groupBox2);
  // Positions nest two deep: GroupBox2 is placed within GroupBox1 and these controls within
  // GroupBox2, yet all are created in coordinates of `parent`. Creation order is also tab order:
  // frequency, day, time.
  const auto inGroup2 = [&group2](const Placement& control) { return Within(group2, control); };
  schedule.GroupBox2 = controls.Create(parent, WC_BUTTONA, group2, BS_GROUPBOX);
  schedule.Label2 = Caption(controls, parent, inGroup2(layout.label2));
  schedule.ComboBox1 = ItemBox(controls, parent, frequencies, inGroup2(layout.comboBox1));
  schedule.Label3 = Caption(controls, parent, inGroup2(layout.label3));
  schedule.ComboBox2 = ItemBox(controls, parent, kDayItems, inGroup2(layout.comboBox2));
  schedule.Label4 = Caption(controls, parent, inGroup2(layout.label4));
  schedule.ComboBox3 = ItemBox(controls, parent, TimeItems(), inGroup2(layout.comboBox3));
}

std::string WindowText(HWND window) {
  // One extra byte for the terminator. The reported length may exceed the real one, so the text is
  // cut to the number of characters actually copied, which is 0 on failure.
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

void SetText(HWND window, std::string_view text) {
  SetWindowTextA(window, std::string(text).c_str());
}

SIZE OuterSize(int width, int height, DWORD style, DWORD exStyle, UINT dpi) {
  RECT frame{0, 0, width, height};
  AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

std::wstring Widen(std::string_view ansi) {
  // The result needs no more UTF-16 units than the input has bytes, so this size is enough and the
  // call's count trims it. For empty input the call returns 0 and the result is empty.
  std::wstring wide(ansi.size(), L'\0');
  wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(),
      static_cast<int>(wide.size()))));
  return wide;
}

std::wstring ElidedToWidth(HWND window, const std::wstring& text, int width) {
  constexpr wchar_t kEllipsis = L'\u2026';
  HDC dc = GetDC(window);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)));
  const auto fits = [dc, width](const std::wstring& candidate) {
    SIZE size{};
    GetTextExtentPoint32W(dc, candidate.c_str(), static_cast<int>(candidate.size()), &size);
    return size.cx <= width;
  };
  std::wstring shown = text;
  if (!fits(text)) {
    // The longest start of the text that fits with the ellipsis after it.
    std::size_t low = 0, high = text.size();
    // Binary search: `low` characters are known to fit with the ellipsis, or it is 0, and more
    // than `high` are known not to.
    while (low < high) {
      // Rounded up so that the range shrinks each time: with low 3 and high 4, rounding down would
      // give 3 and `low = middle` would loop for ever.
      const std::size_t middle = (low + high + 1) / 2;
      if (fits(text.substr(0, middle) + kEllipsis))
        low = middle;
      else
        high = middle - 1;
    }
    // If not even one character fits, low is 0 and the ellipsis stands alone, even where it is
    // wider than `width`.
    shown = text.substr(0, low) + kEllipsis;
  }
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return shown;
}

HWND CreateToolTips(HWND owner) {
  return CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                         WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, GetModuleHandleA(nullptr),
                         nullptr);
}

namespace {

// The window and the id together identify a tool, so AddTool, MoveTool and SetToolText must be
// given the same pair.
TTTOOLINFOA ToolOf(HWND window, UINT_PTR id) {
  TTTOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window;
  tool.uId = id;
  return tool;
}

}  // namespace

void AddTool(HWND tips, HWND window, UINT_PTR id, const RECT& area) {
  TTTOOLINFOA tool = ToolOf(window, id);
  // TTF_SUBCLASS lets the tooltip control watch the mouse messages of `window` itself, so the form
  // need not relay them.
  tool.uFlags = TTF_SUBCLASS;
  tool.rect = area;
  char empty[] = "";
  tool.lpszText = empty;
  SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void MoveTool(HWND tips, HWND window, UINT_PTR id, const RECT& area) {
  TTTOOLINFOA tool = ToolOf(window, id);
  tool.rect = area;
  SendMessageA(tips, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool));
}

void SetToolText(HWND tips, HWND window, UINT_PTR id, const std::string& text) {
  TTTOOLINFOA tool = ToolOf(window, id);
  tool.lpszText = const_cast<char*>(text.c_str());
  SendMessageA(tips, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
}

void ShowNotification(HWND owner, std::string_view text) {
  MessageBoxOf(owner, text, kNotificationCaption, MB_OK | MB_ICONINFORMATION);
}

bool AskNotification(HWND owner, std::string_view question) {
  // A box that fails to open returns 0, which counts as No.
  return MessageBoxOf(owner, question, kNotificationCaption,
                      MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2) == IDYES;
}

SaveChangesAnswer AskSaveChanges(HWND owner, std::string_view question) {
  switch (MessageBoxOf(owner, question, kMainWindowCaption, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      return SaveChangesAnswer::Yes;
    case IDNO:
      return SaveChangesAnswer::No;
    // Also reached when the box cannot be shown and returns 0, so a failure is never taken as
    // leave to save or to discard.
    default:
      return SaveChangesAnswer::Cancel;
  }
}

void ShowError(HWND owner, std::string_view text) {
  MessageBoxOf(owner, text, kMainWindowCaption, MB_OK | MB_ICONERROR);
}

}  // namespace velmora::taskmanager::win32
