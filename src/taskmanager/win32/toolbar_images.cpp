#include "taskmanager/win32/toolbar_images.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

namespace velmora::taskmanager::win32 {
namespace {

// Pixels of this colour are transparent in every picture.
constexpr COLORREF kTransparent = RGB(255, 0, 255);

constexpr COLORREF kInk = RGB(40, 40, 48);
constexpr COLORREF kPaper = RGB(255, 255, 255);
constexpr COLORREF kFold = RGB(210, 214, 224);
constexpr COLORREF kTextLine = RGB(150, 160, 180);
constexpr COLORREF kGreen = RGB(40, 160, 60);
constexpr COLORREF kRed = RGB(205, 40, 40);
constexpr COLORREF kBlue = RGB(40, 100, 200);
constexpr COLORREF kDoor = RGB(150, 95, 45);
constexpr COLORREF kDisk = RGB(50, 80, 150);
constexpr COLORREF kMetal = RGB(190, 195, 205);
constexpr COLORREF kPencil = RGB(240, 190, 40);
constexpr COLORREF kWood = RGB(235, 205, 160);

// Drawing on a memory bitmap of one picture, coordinates in a 32x32 design grid scaled
// to the bitmap's size.
class Canvas {
 public:
  explicit Canvas(int size) : size_(size) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, size, size);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, size, size};
    HBRUSH background = CreateSolidBrush(kTransparent);
    FillRect(dc_, &all, background);
    DeleteObject(background);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    if (bitmap_) DeleteObject(bitmap_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Hands the picture over; the caller deletes it.
  HBITMAP Release() {
    SelectObject(dc_, old_);  // a bitmap selected into a DC cannot be used elsewhere
    HBITMAP picture = bitmap_;
    bitmap_ = nullptr;
    return picture;
  }

  void Polygon(std::initializer_list<POINT> points, COLORREF fill, COLORREF outline,
               int penWidth = 1) {
    std::vector<POINT> scaled;
    for (POINT p : points) scaled.push_back(Scale(p));
    WithTools(fill, outline, penWidth,
              [&] { ::Polygon(dc_, scaled.data(), static_cast<int>(scaled.size())); });
  }
  void Box(int left, int top, int right, int bottom, COLORREF fill, COLORREF outline) {
    Polygon({{left, top}, {right, top}, {right, bottom}, {left, bottom}}, fill, outline);
  }
  void Line(POINT from, POINT to, COLORREF colour, int penWidth) {
    POINT a = Scale(from), b = Scale(to);
    WithTools(colour, colour, penWidth, [&] {
      MoveToEx(dc_, a.x, a.y, nullptr);
      LineTo(dc_, b.x, b.y);
    });
  }

 private:
  POINT Scale(POINT p) const {
    return {static_cast<LONG>(std::lround(p.x * size_ / 32.0)),
            static_cast<LONG>(std::lround(p.y * size_ / 32.0))};
  }
  void WithTools(COLORREF fill, COLORREF outline, int penWidth, const std::function<void()>& draw) {
    HPEN pen = CreatePen(PS_SOLID, std::max(1, penWidth * size_ / 32), outline);
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ oldPen = SelectObject(dc_, pen);
    HGDIOBJ oldBrush = SelectObject(dc_, brush);
    draw();
    SelectObject(dc_, oldPen);
    SelectObject(dc_, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
  }

  int size_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// A sheet with a folded top-right corner and three text lines.
void Sheet(Canvas& c) {
  c.Polygon({{5, 2}, {20, 2}, {26, 8}, {26, 29}, {5, 29}}, kPaper, kInk);
  c.Polygon({{20, 2}, {20, 8}, {26, 8}}, kFold, kInk);
  for (int y : {12, 17, 22}) c.Line({9, y}, {21, y}, kTextLine, 2);
}

void DrawNew(Canvas& c) {
  Sheet(c);
  c.Box(18, 19, 30, 23, kGreen, kGreen);
  c.Box(22, 15, 26, 27, kGreen, kGreen);
}

void DrawDelete(Canvas& c) {
  c.Line({7, 7}, {25, 25}, kRed, 5);
  c.Line({25, 7}, {7, 25}, kRed, 5);
}

void DrawArrow(Canvas& c, bool down) {
  auto y = [down](int v) { return down ? v : 32 - v; };
  c.Polygon({{12, y(3)}, {20, y(3)}, {20, y(15)}, {27, y(15)}, {16, y(29)}, {5, y(15)},
             {12, y(15)}},
            kBlue, kInk);
}

void DrawExit(Canvas& c) {
  c.Box(4, 3, 19, 29, kWood, kInk);
  c.Polygon({{4, 3}, {13, 6}, {13, 29}, {4, 29}}, kDoor, kInk);
  c.Polygon({{16, 13}, {23, 13}, {23, 9}, {30, 16}, {23, 23}, {23, 19}, {16, 19}}, kGreen, kInk);
}

void DrawSave(Canvas& c) {
  c.Polygon({{3, 3}, {26, 3}, {29, 6}, {29, 29}, {3, 29}}, kDisk, kInk);
  c.Box(8, 3, 23, 12, kMetal, kInk);
  c.Box(17, 5, 21, 10, kDisk, kDisk);
  c.Box(7, 17, 25, 29, kPaper, kInk);
  for (int y : {21, 25}) c.Line({10, y}, {22, y}, kTextLine, 1);
}

void DrawEdit(Canvas& c) {
  Sheet(c);
  c.Polygon({{27, 9}, {31, 13}, {15, 29}, {10, 30}, {11, 25}}, kPencil, kInk);
  c.Polygon({{11, 25}, {15, 29}, {10, 30}}, kInk, kInk);
}

}  // namespace

HIMAGELIST CreateImageList1() {
  const std::array<std::function<void(Canvas&)>, 7> pictures = {
      DrawNew, DrawDelete, [](Canvas& c) { DrawArrow(c, true); },
      [](Canvas& c) { DrawArrow(c, false); }, DrawExit, DrawSave, DrawEdit};
  HIMAGELIST list = ImageList_Create(kImageSize, kImageSize, ILC_COLOR32 | ILC_MASK,
                                     static_cast<int>(pictures.size()), 0);
  for (const auto& draw : pictures) {
    Canvas canvas(kImageSize);
    draw(canvas);
    HBITMAP picture = canvas.Release();
    ImageList_AddMasked(list, picture, kTransparent);
    DeleteObject(picture);
  }
  return list;
}

}  // namespace velmora::taskmanager::win32
