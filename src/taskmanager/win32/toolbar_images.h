// SPDX-License-Identifier: Apache-2.0
#pragma once
// The toolbar pictures: the layer's drawings painted with GDI when the window is
// created; nothing is loaded from files or resources.
#include <windows.h>
#include <commctrl.h>

#include "taskmanager/toolbar_images.h"

namespace velmora::taskmanager::win32 {

// ImageList1: the kToolImageCount toolbar images, indexed by ToolImage, drawn `size`
// pixels square (kImageSize at 96 dpi). The caller owns the list.
HIMAGELIST CreateImageList1(int size);

}  // namespace velmora::taskmanager::win32
