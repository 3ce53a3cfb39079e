// SPDX-License-Identifier: Apache-2.0
// Build-time tool, compiled for the build host: writes the program icon (a blue shield
// with a white check mark) as a Windows .ico file with 16, 32 and 48 pixel images in
// 32-bit colour with alpha. The shapes are laid out on a 32 x 32 grid and sampled 4 x 4
// times per pixel, so the small sizes stay smooth.
// usage: icon_generator OUTPUT.ico
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Point {
  double x, y;
};
struct Colour {
  std::uint8_t r, g, b, a;
};

constexpr Colour kClear{0, 0, 0, 0};
constexpr Colour kShield{40, 100, 200, 255};
constexpr Colour kInk{40, 40, 48, 255};
constexpr Colour kCheck{255, 255, 255, 255};

constexpr std::array<Point, 6> kShieldOutline = {
    {{16, 2}, {29, 7}, {27, 20}, {16, 30}, {5, 20}, {3, 7}}};
constexpr std::array<Point, 3> kCheckMark = {{{9, 16}, {14, 22}, {23, 10}}};
constexpr double kOutlineWidth = 1.2;
constexpr double kCheckWidth = 3.6;
constexpr int kSamples = 4;

double DistanceToSegment(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

template <std::size_t N>
bool Inside(Point p, const std::array<Point, N>& polygon) {
  bool inside = false;
  for (std::size_t i = 0, j = N - 1; i < N; j = i++) {
    const Point a = polygon[i], b = polygon[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
      inside = !inside;
  }
  return inside;
}

template <std::size_t N>
double DistanceToPath(Point p, const std::array<Point, N>& path, bool closed) {
  double nearest = 1e9;
  for (std::size_t i = 0; i + 1 < N + (closed ? 1 : 0); ++i)
    nearest = std::min(nearest, DistanceToSegment(p, path[i], path[(i + 1) % N]));
  return nearest;
}

Colour ColourAt(Point p) {
  if (DistanceToPath(p, kCheckMark, false) < kCheckWidth / 2) return kCheck;
  if (DistanceToPath(p, kShieldOutline, true) < kOutlineWidth / 2) return kInk;
  if (Inside(p, kShieldOutline)) return kShield;
  return kClear;
}

// Rows from the top, BGRA with straight alpha.
std::vector<std::uint8_t> Render(int size) {
  std::vector<std::uint8_t> pixels;
  const double scale = 32.0 / size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const Colour c = ColourAt({(x + (sx + 0.5) / kSamples) * scale,
                                     (y + (sy + 0.5) / kSamples) * scale});
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      const auto channel = [a](double sum) {
        return static_cast<std::uint8_t>(a > 0 ? std::lround(sum / a) : 0);
      };
      pixels.insert(pixels.end(), {channel(b), channel(g), channel(r),
                                   static_cast<std::uint8_t>(std::lround(a / (kSamples * kSamples)))});
    }
  return pixels;
}

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(std::vector<std::uint8_t>& out, unsigned value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// One icon image: BITMAPINFOHEADER of twice the height (colour and mask), the colour
// rows bottom-up, then the 1-bit mask (set where fully transparent), rows padded to 32 bits.
std::vector<std::uint8_t> IconImage(int size) {
  const std::vector<std::uint8_t> pixels = Render(size);
  const int maskStride = (size + 31) / 32 * 4;
  std::vector<std::uint8_t> image;
  Put32(image, 40);
  Put32(image, size);
  Put32(image, 2 * size);
  Put16(image, 1);   // planes
  Put16(image, 32);  // bits per pixel
  Put32(image, 0);   // uncompressed
  Put32(image, size * size * 4 + maskStride * size);
  for (int i = 0; i < 4; ++i) Put32(image, 0);
  for (int y = size - 1; y >= 0; --y)
    image.insert(image.end(), pixels.begin() + y * size * 4, pixels.begin() + (y + 1) * size * 4);
  for (int y = size - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(maskStride, 0);
    for (int x = 0; x < size; ++x)
      if (pixels[(y * size + x) * 4 + 3] == 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    image.insert(image.end(), row.begin(), row.end());
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: icon_generator OUTPUT.ico\n", stderr);
    return 2;
  }
  constexpr std::array<int, 3> kSizes = {16, 32, 48};
  std::vector<std::vector<std::uint8_t>> images;
  for (int size : kSizes) images.push_back(IconImage(size));

  std::vector<std::uint8_t> file;
  Put16(file, 0);
  Put16(file, 1);  // an icon
  Put16(file, kSizes.size());
  unsigned offset = 6 + 16 * kSizes.size();
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    file.push_back(static_cast<std::uint8_t>(kSizes[i]));
    file.push_back(static_cast<std::uint8_t>(kSizes[i]));
    file.push_back(0);  // no palette
    file.push_back(0);
    Put16(file, 1);
    Put16(file, 32);
    Put32(file, images[i].size());
    Put32(file, offset);
    offset += images[i].size();
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());

  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) {
    std::fprintf(stderr, "icon_generator: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
