// SPDX-License-Identifier: Apache-2.0
#pragma once
// The pictures of the task manager: ImageList1 paints the layer's toolbar drawings with
// QPainter; the window icon is drawn here.
#include <QIcon>
#include <QList>
#include <QPixmap>

#include "taskmanager/toolbar_images.h"

namespace velmora::taskmanager::qt {

// The kToolImageCount toolbar images, indexed by ToolImage.
QList<QPixmap> ImageList1();

// The window icon: a shield with a check mark.
QIcon ApplicationIcon();

}  // namespace velmora::taskmanager::qt
