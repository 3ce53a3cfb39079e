#include "taskmanager/qt/toolbar_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>

namespace velmora::taskmanager::qt {
namespace {

const QColor kOutline(40, 40, 40);
const QColor kPaper(250, 250, 245);
const QColor kGreen(30, 150, 60);
const QColor kRed(200, 40, 40);
const QColor kBlue(40, 100, 200);

QPixmap Draw(const std::function<void(QPainter&)>& paint) {
  QPixmap pixmap(kImageSize, kImageSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter);
  return pixmap;
}

// A sheet of paper with a folded top-right corner and a few text lines.
void Sheet(QPainter& p) {
  QPolygonF page({{6, 2.5}, {20, 2.5}, {26, 8.5}, {26, 29.5}, {6, 29.5}});
  p.setPen(QPen(kOutline, 1));
  p.setBrush(kPaper);
  p.drawPolygon(page);
  p.drawPolyline(QPolygonF({{20, 2.5}, {20, 8.5}, {26, 8.5}}));
  p.setPen(QPen(QColor(150, 150, 150), 1));
  for (double y : {13.5, 17.5, 21.5}) p.drawLine(QPointF(9, y), QPointF(22, y));
}

// A thick arrow pointing down (or up when flipped), centred in the image.
void Arrow(QPainter& p, bool up) {
  QPolygonF arrow({{12, 3}, {20, 3}, {20, 16}, {27, 16}, {16, 29}, {5, 16}, {12, 16}});
  if (up)
    for (QPointF& point : arrow) point.setY(kImageSize - point.y());
  p.setPen(QPen(kBlue.darker(140), 1.5));
  p.setBrush(kBlue);
  p.drawPolygon(arrow);
}

void NewTask(QPainter& p) {
  Sheet(p);
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawEllipse(QPointF(23, 23), 8, 8);
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(23, 18), QPointF(23, 28));
  p.drawLine(QPointF(18, 23), QPointF(28, 23));
}

void DeleteTask(QPainter& p) {
  p.setPen(QPen(kRed, 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(7, 7), QPointF(25, 25));
  p.drawLine(QPointF(25, 7), QPointF(7, 25));
}

void Exit(QPainter& p) {
  // An open door frame with an arrow leaving through it.
  p.setPen(QPen(kOutline, 1.5));
  p.setBrush(QColor(170, 110, 60));
  p.drawRect(QRectF(4, 3, 14, 26));
  p.setBrush(QColor(235, 235, 235));
  p.drawPolygon(QPolygonF({{4, 3}, {12, 6}, {12, 31}, {4, 29}}));
  p.setPen(QPen(kGreen.darker(120), 1));
  p.setBrush(kGreen);
  p.drawPolygon(QPolygonF({{14, 13}, {22, 13}, {22, 8}, {30, 16}, {22, 24}, {22, 19}, {14, 19}}));
}

void Save(QPainter& p) {
  // A floppy disk: body, label and metal shutter.
  p.setPen(QPen(kOutline, 1));
  p.setBrush(kBlue);
  QPainterPath body;
  body.moveTo(3.5, 3.5);
  body.lineTo(25, 3.5);
  body.lineTo(28.5, 7);
  body.lineTo(28.5, 28.5);
  body.lineTo(3.5, 28.5);
  body.closeSubpath();
  p.drawPath(body);
  p.setBrush(kPaper);
  p.drawRect(QRectF(8.5, 3.5, 15, 10));
  p.setBrush(QColor(190, 190, 195));
  p.drawRect(QRectF(8.5, 19.5, 15, 9));
  p.setBrush(kOutline);
  p.drawRect(QRectF(18.5, 5.5, 3, 6));
}

void EditTask(QPainter& p) {
  Sheet(p);
  // A pencil across the sheet, tip at the lower left.
  p.save();
  p.translate(19, 19);
  p.rotate(45);
  p.setPen(QPen(kOutline, 1));
  p.setBrush(QColor(240, 190, 40));
  p.drawRect(QRectF(-3, -12, 6, 17));
  p.setBrush(QColor(230, 120, 130));
  p.drawRect(QRectF(-3, -15, 6, 3));
  p.setBrush(QColor(240, 215, 170));
  p.drawPolygon(QPolygonF({{-3, 5}, {3, 5}, {0, 11}}));
  p.restore();
}

}  // namespace

QList<QPixmap> ImageList1() {
  return {Draw(NewTask),
          Draw(DeleteTask),
          Draw([](QPainter& p) { Arrow(p, /*up=*/false); }),
          Draw([](QPainter& p) { Arrow(p, /*up=*/true); }),
          Draw(Exit),
          Draw(Save),
          Draw(EditTask)};
}

QIcon ApplicationIcon() {
  return QIcon(Draw([](QPainter& p) {
    QPainterPath shield;
    shield.moveTo(16, 2);
    shield.lineTo(28, 6);
    shield.cubicTo(28, 19, 23, 26, 16, 30);
    shield.cubicTo(9, 26, 4, 19, 4, 6);
    shield.closeSubpath();
    p.setPen(QPen(kBlue.darker(150), 1.5));
    p.setBrush(kBlue);
    p.drawPath(shield);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({{10, 16}, {14.5, 21}, {22, 11}}));
  }));
}

}  // namespace velmora::taskmanager::qt
