#pragma once
// The toolbar pictures, drawn with GDI when the window is created: nothing is loaded
// from files or resources.
#include <windows.h>
#include <commctrl.h>

namespace velmora::taskmanager::win32 {

inline constexpr int kImageSize = 32;

// ImageList1: the seven 32x32 toolbar images by image index:
// 0 new, 1 delete, 2 down, 3 up, 4 exit, 5 save, 6 edit. The caller owns the list.
HIMAGELIST CreateImageList1();

}  // namespace velmora::taskmanager::win32
