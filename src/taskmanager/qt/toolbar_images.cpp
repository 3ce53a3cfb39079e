// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/qt/toolbar_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <functional>

namespace velmora::taskmanager::qt {
namespace {

QPixmap Draw(const std::function<void(QPainter&)>& paint) {
  QPixmap pixmap(kImageSize, kImageSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter);
  return pixmap;
}

QColor ToQColor(Colour colour) { return QColor(colour.red, colour.green, colour.blue); }

void Paint(QPainter& painter, const Shape& shape) {
  QPolygon points;
  for (GridPoint point : shape.points) points << QPoint(point.x, point.y);
  // The shapes of one picture share a painter, so each sets its own pen and brush instead of
  // inheriting the previous shape's.
  painter.setPen(QPen(ToQColor(shape.pen), shape.penWidth, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
  switch (shape.kind) {
    case Shape::Kind::Polygon:
      painter.setBrush(ToQColor(shape.fill));
      painter.drawPolygon(points);
      break;
    case Shape::Kind::Line:
      painter.setBrush(Qt::NoBrush);
      painter.drawPolyline(points);
      break;
  }
}

}  // namespace

QList<QPixmap> ImageList1() {
  QList<QPixmap> images;
  // The counter is both the ToolImage value and the list position, which lets callers index the
  // result by ToolImage.
  for (int image = 0; image < kToolImageCount; ++image)
    images << Draw([image](QPainter& painter) {
      // Grid points are pixel centres.
      painter.translate(0.5, 0.5);
      for (const Shape& shape : DrawingOf(static_cast<ToolImage>(image))) Paint(painter, shape);
    });
  return images;
}

QIcon ApplicationIcon() {
  const QColor blue(40, 100, 200);
  return QIcon(Draw([&blue](QPainter& p) {
    QPainterPath shield;
    // The outline is symmetric about x = 16: the right curve runs from (28, 6) to the tip (16,
    // 30), the left one back up to (4, 6), and closing adds the edge to (16, 2).
    shield.moveTo(16, 2);
    shield.lineTo(28, 6);
    shield.cubicTo(28, 19, 23, 26, 16, 30);
    shield.cubicTo(9, 26, 4, 19, 4, 6);
    shield.closeSubpath();
    p.setPen(QPen(blue.darker(150), 1.5));
    p.setBrush(blue);
    p.drawPath(shield);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({{10, 16}, {14.5, 21}, {22, 11}}));
  }));
}

}  // namespace velmora::taskmanager::qt
