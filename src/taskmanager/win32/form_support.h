#pragma once
// What both forms share: the window font, child control creation, window texts in the
// ANSI code page (the texts of the task list are ANSI, so the "A" calls show them as they
// are), and the program's message boxes.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <string_view>

namespace velmora::taskmanager::win32 {

// "MS Sans Serif", 8 points; one font object for the whole run.
HFONT FormFont();

// A child control in client pixels of `parent`, with the form font.
HWND CreateControl(HWND parent, const char* windowClass, std::string_view text, DWORD style,
                   int id, int x, int y, int width, int height, DWORD exStyle = 0);

// A static text at (x, y) in `parent`, one line high.
HWND Caption(HWND parent, int id, std::string_view text, int x, int y, int width);

// A drop-down list holding `items` (ANSI texts), nothing selected.
template <class Items>
HWND ItemBox(HWND parent, int id, const Items& items, int x, int y, int width) {
  constexpr int kDropHeight = 200;
  HWND box = CreateControl(parent, WC_COMBOBOXA, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                           id, x, y, width, kDropHeight);
  for (const auto& item : items)
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::string(item).c_str()));
  return box;
}

std::string WindowText(HWND window);
void SetText(HWND window, std::string_view text);

// The size of a window whose client area is width x height with these styles.
SIZE OuterSize(int width, int height, DWORD style, DWORD exStyle);

// "Notification", information icon, OK; modal to `owner`.
void ShowNotification(HWND owner, std::string_view text);
// "Notification", information icon, Yes and No (No is the default); true for Yes.
bool AskNotification(HWND owner, std::string_view question);
// An error that stopped a step: error icon, OK.
void ShowError(HWND owner, std::string_view text);

}  // namespace velmora::taskmanager::win32
