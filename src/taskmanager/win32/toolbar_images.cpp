// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/win32/toolbar_images.h"

#include <vector>

namespace velmora::taskmanager::win32 {
namespace {

// Pixels of this colour are transparent in every picture.
constexpr COLORREF kTransparent = RGB(255, 0, 255);

COLORREF ToColorRef(Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

// A memory bitmap of one picture, `size` pixels square, background transparent. The
// drawing's 32-pixel grid is stretched over it, a grid point staying a pixel centre.
class Canvas {
 public:
  explicit Canvas(int size) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, size, size);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, size, size};
    HBRUSH background = CreateSolidBrush(kTransparent);
    FillRect(dc_, &all, background);
    DeleteObject(background);
    const float scale = static_cast<float>(size) / kImageSize;
    const XFORM stretch{scale, 0, 0, scale, (scale - 1) / 2, (scale - 1) / 2};
    SetGraphicsMode(dc_, GM_ADVANCED);
    SetWorldTransform(dc_, &stretch);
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

  void Paint(const Shape& shape) {
    std::vector<POINT> points;
    for (GridPoint point : shape.points) points.push_back({point.x, point.y});
    // A solid cosmetic or geometric pen ends and joins lines round.
    HPEN pen = CreatePen(PS_SOLID, shape.penWidth, ToColorRef(shape.pen));
    HBRUSH brush = CreateSolidBrush(ToColorRef(shape.fill));
    HGDIOBJ oldPen = SelectObject(dc_, pen);
    HGDIOBJ oldBrush = SelectObject(dc_, brush);
    const int count = static_cast<int>(points.size());
    switch (shape.kind) {
      case Shape::Kind::Polygon:
        Polygon(dc_, points.data(), count);
        break;
      case Shape::Kind::Line:
        Polyline(dc_, points.data(), count);
        break;
    }
    SelectObject(dc_, oldPen);
    SelectObject(dc_, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
  }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

}  // namespace

HIMAGELIST CreateImageList1(int size) {
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, kToolImageCount, 0);
  for (int image = 0; image < kToolImageCount; ++image) {
    Canvas canvas(size);
    for (const Shape& shape : DrawingOf(static_cast<ToolImage>(image))) canvas.Paint(shape);
    HBITMAP picture = canvas.Release();
    ImageList_AddMasked(list, picture, kTransparent);
    DeleteObject(picture);
  }
  return list;
}

}  // namespace velmora::taskmanager::win32
