// SPDX-License-Identifier: Apache-2.0
#pragma once
// What both forms share: their controls placed from the layout tables at the window's
// DPI, the form font, window texts in the ANSI code page (the texts of the task list are
// ANSI, so the "A" calls show them as they are), tooltips, and the program's message boxes.
#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "taskmanager/form_layout.h"
#include "taskmanager/main_form.h"

namespace velmora::taskmanager::win32 {

// The layout tables are in pixels at this DPI.
inline constexpr UINT kLayoutDpi = USER_DEFAULT_SCREEN_DPI;

// The controls of one form window. Each is created with the form font and, when it has a
// layout rectangle (in 96-dpi pixels of its parent's client area), placed at the form's
// DPI; SetDpi gives them all the font and the places of a new DPI. The font is owned here.
class ScaledControls {
 public:
  explicit ScaledControls(UINT dpi = kLayoutDpi);
  ~ScaledControls();
  ScaledControls(const ScaledControls&) = delete;
  ScaledControls& operator=(const ScaledControls&) = delete;

  UINT Dpi() const { return dpi_; }
  int Scale(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), kLayoutDpi); }
  // "MS Sans Serif", 8 points at this DPI.
  HFONT Font() const { return font_; }

  // Placed later by the form itself (its size depends on other controls).
  HWND Create(HWND parent, const char* windowClass, std::string_view text, DWORD style, int id,
              DWORD exStyle = 0);
  HWND Create(HWND parent, const char* windowClass, std::string_view text, DWORD style, int id,
              const Rect& rect, DWORD exStyle = 0);
  HWND Create(HWND parent, const char* windowClass, const Placement& placement, DWORD style,
              DWORD exStyle = 0);

  void SetDpi(UINT dpi);

 private:
  struct Placed {
    HWND window;
    std::optional<Rect> rect;
  };
  void Place(const Placed& control) const;

  UINT dpi_;
  HFONT font_;
  std::vector<Placed> placed_;
};

// The dpi of `window`'s monitor as the window sees it.
UINT DpiOf(HWND window);

// A static text.
HWND Caption(ScaledControls& controls, HWND parent, const Placement& placement);

// A drop-down list holding `items` (ANSI texts), nothing selected. The placement's
// height is the closed box's, which the font decides here; the list drops below it.
template <class Items>
HWND ItemBox(ScaledControls& controls, HWND parent, const Items& items, const Placement& placement) {
  constexpr int kDropHeight = 200;
  Rect dropped = placement.rect;
  dropped.height = kDropHeight;
  HWND box = controls.Create(parent, WC_COMBOBOXA, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                             placement.id, dropped);
  for (const auto& item : items)
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::string(item).c_str()));
  return box;
}

using Win32ScheduleControls = ScheduleControls<HWND, HWND, HWND>;

// GroupBox2 with its labelled boxes as children of `parent`, the window that also holds
// `group1` (the form's GroupBox1, which GroupBox2's placement is relative to); the
// frequency box holds `frequencies`.
void BuildSchedule(Win32ScheduleControls& schedule, ScaledControls& controls, HWND parent,
                   const Placement& group1, const ScheduleLayout& layout,
                   std::span<const std::string_view> frequencies);

std::string WindowText(HWND window);
void SetText(HWND window, std::string_view text);

// The size of a window whose client area is width x height with these styles at `dpi`.
SIZE OuterSize(int width, int height, DWORD style, DWORD exStyle, UINT dpi);

// `text` cut to fit `width` pixels in `window`'s font, ending in "…" when it was cut.
std::wstring ElidedToWidth(HWND window, const std::wstring& text, int width);
std::wstring Widen(std::string_view ansi);

// A tooltip control owned by `owner` whose tools are rectangles of windows; a tool with
// an empty text shows nothing.
HWND CreateToolTips(HWND owner);
void AddTool(HWND tips, HWND window, UINT_PTR id, const RECT& area);
void MoveTool(HWND tips, HWND window, UINT_PTR id, const RECT& area);
void SetToolText(HWND tips, HWND window, UINT_PTR id, const std::string& text);

// Every message box below stands centred over its owner.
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
