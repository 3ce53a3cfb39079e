#pragma once
// The pictures of the task manager, drawn in code: ImageList1 holds the seven 32x32
// toolbar images in the order of their image indices.
#include <QIcon>
#include <QList>
#include <QPixmap>

namespace velmora::taskmanager::qt {

inline constexpr int kImageSize = 32;

// 0 new, 1 delete, 2 down, 3 up, 4 exit, 5 save, 6 edit.
QList<QPixmap> ImageList1();

// The window icon: a shield with a check mark.
QIcon ApplicationIcon();

}  // namespace velmora::taskmanager::qt
