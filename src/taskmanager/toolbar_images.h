// SPDX-License-Identifier: Apache-2.0
#pragma once
// The toolbar pictures, described once for every view: each is a list of shapes on a
// 32 x 32 pixel grid, painted in order. A point (x, y) is the centre of pixel (x, y), so a
// one-pixel pen through it covers exactly that pixel in every renderer.
#include <cstdint>
#include <vector>

namespace velmora::taskmanager {

inline constexpr int kImageSize = 32;

struct Colour {
  std::uint8_t red, green, blue;
};

struct GridPoint {
  int x, y;
};

struct Shape {
  enum class Kind {
    Polygon,  // closed, filled with `fill`, outlined with `pen`
    Line,     // open polyline in `pen`, round ends and joins
  };
  Kind kind;
  std::vector<GridPoint> points;
  Colour fill;
  Colour pen;
  int penWidth;
};

// ImageList1 in image-index order.
enum class ToolImage { NewTask, DeleteTask, Down, Up, Exit, Save, EditTask };
inline constexpr int kToolImageCount = 7;

std::vector<Shape> DrawingOf(ToolImage image);

}  // namespace velmora::taskmanager
