#pragma once
// What both forms share: the window font, child control creation, window texts in the
// ANSI code page (the texts of the task list are ANSI, so the "A" calls show them as they
// are), and the program's message boxes.
#include <windows.h>
#include <commctrl.h>

#include <span>
#include <string>
#include <string_view>

#include "taskmanager/form_layout.h"
#include "taskmanager/main_form.h"

namespace velmora::taskmanager::win32 {

// "MS Sans Serif", 8 points; one font object for the whole run.
HFONT FormFont();

// A child control in client pixels of `parent`, with the form font.
HWND CreateControl(HWND parent, const char* windowClass, std::string_view text, DWORD style,
                   int id, int x, int y, int width, int height, DWORD exStyle = 0);

// A child control from a layout table entry whose rectangle is in `parent`'s client area.
HWND CreateControl(HWND parent, const char* windowClass, const Placement& placement, DWORD style,
                   DWORD exStyle = 0);

// A static text.
HWND Caption(HWND parent, const Placement& placement);

// A drop-down list holding `items` (ANSI texts), nothing selected. The placement's
// height is the closed box's, which the font decides here; the list drops below it.
template <class Items>
HWND ItemBox(HWND parent, const Items& items, const Placement& placement) {
  constexpr int kDropHeight = 200;
  HWND box = CreateControl(parent, WC_COMBOBOXA, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                           placement.id, placement.rect.x, placement.rect.y, placement.rect.width,
                           kDropHeight);
  for (const auto& item : items)
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::string(item).c_str()));
  return box;
}

using Win32ScheduleControls = ScheduleControls<HWND, HWND, HWND>;

// GroupBox2 with its labelled boxes as children of `parent`, the window that also holds
// `group1` (the form's GroupBox1, which GroupBox2's placement is relative to); the
// frequency box holds `frequencies`.
void BuildSchedule(Win32ScheduleControls& controls, HWND parent, const Placement& group1,
                   const ScheduleLayout& layout, std::span<const std::string_view> frequencies);

std::string WindowText(HWND window);
void SetText(HWND window, std::string_view text);

// The size of a window whose client area is width x height with these styles.
SIZE OuterSize(int width, int height, DWORD style, DWORD exStyle);

// "Notification", information icon, OK; modal to `owner`.
void ShowNotification(HWND owner, std::string_view text);
// "Notification", information icon, Yes and No (No is the default); true for Yes.
bool AskNotification(HWND owner, std::string_view question);
// The unsaved-changes question: the main window's caption, question icon, Yes (the
// default), No and Cancel (also Esc and the close box).
SaveChangesAnswer AskSaveChanges(HWND owner, std::string_view question);
// An error that stopped a step: error icon, OK.
void ShowError(HWND owner, std::string_view text);

}  // namespace velmora::taskmanager::win32
