// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/toolbar_images.h"

#include <initializer_list>
#include <utility>

namespace velmora::taskmanager {
namespace {

constexpr Colour kInk{40, 40, 48};
constexpr Colour kPaper{255, 255, 255};
constexpr Colour kFold{210, 214, 224};
constexpr Colour kTextLine{150, 160, 180};
constexpr Colour kGreen{40, 160, 60};
constexpr Colour kRed{205, 40, 40};
constexpr Colour kBlue{40, 100, 200};
constexpr Colour kDoor{150, 95, 45};
constexpr Colour kDisk{50, 80, 150};
constexpr Colour kMetal{190, 195, 205};
constexpr Colour kPencil{240, 190, 40};
constexpr Colour kWood{235, 205, 160};

Shape Polygon(std::vector<GridPoint> points, Colour fill, Colour outline) {
  return {Shape::Kind::Polygon, std::move(points), fill, outline, 1};
}

Shape Box(int left, int top, int right, int bottom, Colour fill, Colour outline) {
  return Polygon({{left, top}, {right, top}, {right, bottom}, {left, bottom}}, fill, outline);
}

Shape Line(GridPoint from, GridPoint to, Colour colour, int width) {
  return {Shape::Kind::Line, {from, to}, colour, colour, width};
}

// A sheet with a folded top-right corner and three text lines.
std::vector<Shape> Sheet() {
  std::vector<Shape> sheet = {Polygon({{5, 2}, {20, 2}, {26, 8}, {26, 29}, {5, 29}}, kPaper, kInk),
                              Polygon({{20, 2}, {20, 8}, {26, 8}}, kFold, kInk)};
  for (int y : {12, 17, 22}) sheet.push_back(Line({9, y}, {21, y}, kTextLine, 2));
  return sheet;
}

std::vector<Shape> SheetWith(std::initializer_list<Shape> marks) {
  std::vector<Shape> drawing = Sheet();
  drawing.insert(drawing.end(), marks);
  return drawing;
}

// A thick arrow; pointing up, it is the down arrow mirrored top to bottom.
std::vector<Shape> Arrow(bool down) {
  std::vector<GridPoint> outline = {{12, 3}, {20, 3}, {20, 15}, {27, 15}, {16, 29}, {5, 15}, {12, 15}};
  if (!down)
    for (GridPoint& point : outline) point.y = kImageSize - point.y;
  return {Polygon(std::move(outline), kBlue, kInk)};
}

std::vector<Shape> Save() {
  std::vector<Shape> disk = {Polygon({{3, 3}, {26, 3}, {29, 6}, {29, 29}, {3, 29}}, kDisk, kInk),
                             Box(8, 3, 23, 12, kMetal, kInk), Box(17, 5, 21, 10, kDisk, kDisk),
                             Box(7, 17, 25, 29, kPaper, kInk)};
  for (int y : {21, 25}) disk.push_back(Line({10, y}, {22, y}, kTextLine, 1));
  return disk;
}

}  // namespace

std::vector<Shape> DrawingOf(ToolImage image) {
  switch (image) {
    case ToolImage::NewTask:  // a green plus on the sheet
      return SheetWith({Box(18, 19, 30, 23, kGreen, kGreen), Box(22, 15, 26, 27, kGreen, kGreen)});
    case ToolImage::DeleteTask:
      return {Line({7, 7}, {25, 25}, kRed, 5), Line({25, 7}, {7, 25}, kRed, 5)};
    case ToolImage::Down:
      return Arrow(true);
    case ToolImage::Up:
      return Arrow(false);
    case ToolImage::Exit:  // a door frame, the open door and an arrow leaving through it
      return {Box(4, 3, 19, 29, kWood, kInk), Polygon({{4, 3}, {13, 6}, {13, 29}, {4, 29}}, kDoor, kInk),
              Polygon({{16, 13}, {23, 13}, {23, 9}, {30, 16}, {23, 23}, {23, 19}, {16, 19}}, kGreen,
                      kInk)};
    case ToolImage::Save:  // a floppy disk: body, metal shutter, label
      return Save();
    case ToolImage::EditTask:  // a pencil across the sheet, tip at the lower left
      return SheetWith({Polygon({{27, 9}, {31, 13}, {15, 29}, {10, 30}, {11, 25}}, kPencil, kInk),
                        Polygon({{11, 25}, {15, 29}, {10, 30}}, kInk, kInk)});
  }
  return {};
}

}  // namespace velmora::taskmanager
