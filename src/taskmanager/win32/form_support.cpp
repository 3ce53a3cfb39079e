#include "taskmanager/win32/form_support.h"

#include "taskmanager/schedule_items.h"
#include "taskmanager/task_editor.h"
#include "taskmanager/task_manager_session.h"

namespace velmora::taskmanager::win32 {
namespace {

constexpr int kFontPoints = 8;

int MessageBoxOf(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  return MessageBoxA(owner, std::string(text).c_str(), std::string(caption).c_str(), type);
}

}  // namespace

HFONT FormFont() {
  static const HFONT font = [] {
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(kFontPoints, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
  }();
  return font;
}

HWND CreateControl(HWND parent, const char* windowClass, std::string_view text, DWORD style,
                   int id, int x, int y, int width, int height, DWORD exStyle) {
  HWND control = CreateWindowExA(exStyle, windowClass, std::string(text).c_str(),
                                 WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleA(nullptr), nullptr);
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont()), FALSE);
  return control;
}

HWND CreateControl(HWND parent, const char* windowClass, const Placement& placement, DWORD style,
                   DWORD exStyle) {
  const Rect& at = placement.rect;
  return CreateControl(parent, windowClass, placement.text, style, placement.id, at.x, at.y,
                       at.width, at.height, exStyle);
}

HWND Caption(HWND parent, const Placement& placement) {
  return CreateControl(parent, WC_STATICA, placement, SS_LEFT | SS_NOPREFIX);
}

void BuildSchedule(Win32ScheduleControls& controls, HWND parent, const Placement& group1,
                   const ScheduleLayout& layout, std::span<const std::string_view> frequencies) {
  // Siblings of the group boxes, drawn above them, so their notifications reach `parent`.
  const Placement group2 = Within(group1, layout.groupBox2);
  const auto inGroup2 = [&group2](const Placement& control) { return Within(group2, control); };
  controls.GroupBox2 = CreateControl(parent, WC_BUTTONA, group2, BS_GROUPBOX);
  controls.Label2 = Caption(parent, inGroup2(layout.label2));
  controls.ComboBox1 = ItemBox(parent, frequencies, inGroup2(layout.comboBox1));
  controls.Label3 = Caption(parent, inGroup2(layout.label3));
  controls.ComboBox2 = ItemBox(parent, kDayItems, inGroup2(layout.comboBox2));
  controls.Label4 = Caption(parent, inGroup2(layout.label4));
  controls.ComboBox3 = ItemBox(parent, TimeItems(), inGroup2(layout.comboBox3));
}

std::string WindowText(HWND window) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

void SetText(HWND window, std::string_view text) {
  SetWindowTextA(window, std::string(text).c_str());
}

SIZE OuterSize(int width, int height, DWORD style, DWORD exStyle) {
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

void ShowNotification(HWND owner, std::string_view text) {
  MessageBoxOf(owner, text, kNotificationCaption, MB_OK | MB_ICONINFORMATION);
}

bool AskNotification(HWND owner, std::string_view question) {
  return MessageBoxOf(owner, question, kNotificationCaption,
                      MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2) == IDYES;
}

SaveChangesAnswer AskSaveChanges(HWND owner, std::string_view question) {
  switch (MessageBoxOf(owner, question, kMainWindowCaption, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      return SaveChangesAnswer::Yes;
    case IDNO:
      return SaveChangesAnswer::No;
    default:
      return SaveChangesAnswer::Cancel;
  }
}

void ShowError(HWND owner, std::string_view text) {
  MessageBoxOf(owner, text, kMainWindowCaption, MB_OK | MB_ICONERROR);
}

}  // namespace velmora::taskmanager::win32
