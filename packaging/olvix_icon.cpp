// Draws the olvix application icon (a dark card holding a bar chart of memory pages under a
// rising usage line) at each requested size and writes it with the toolkit's PNG writer:
//   olvix_icon OUTDIR SIZE...   writes OUTDIR/<SIZE>x<SIZE>/apps/olvix.png
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quelt/runtime/png.h"

namespace {

struct Rgb {
  double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Signed distance from (x, y) to a rounded rectangle centred at (cx, cy).
double rounded_rect_distance(double x, double y, double cx, double cy, double half_w, double half_h,
                             double radius) {
  const double qx = std::fabs(x - cx) - (half_w - radius);
  const double qy = std::fabs(y - cy) - (half_h - radius);
  const double outside = std::hypot(std::fmax(qx, 0.0), std::fmax(qy, 0.0));
  return outside + std::fmin(std::fmax(qx, qy), 0.0) - radius;
}

double segment_distance(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
  t = std::fmin(std::fmax(t, 0.0), 1.0);
  return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// The picture in unit coordinates (0..1, y downwards): one colour per point.
Rgb scene(double x, double y) {
  const Rgb sky_top{0x2b, 0x36, 0x52}, sky_bottom{0x12, 0x18, 0x2a};
  const Rgb card{0x1c, 0x25, 0x3b}, card_edge{0x58, 0x6e, 0x9c};
  const Rgb bar_low{0x2f, 0x6f, 0xd0}, bar_high{0x79, 0xb8, 0xff};
  const Rgb line{0x56, 0xd3, 0x64};

  Rgb c = mix(sky_top, sky_bottom, y);
  const double d = rounded_rect_distance(x, y, 0.5, 0.5, 0.42, 0.42, 0.12);
  if (d < 0) c = d > -0.035 ? card_edge : card;

  // Five bars standing on the card's floor: the per-size page pools.
  const double floor = 0.80, bar_w = 0.1, gap = 0.035, left = 0.5 - (5 * bar_w + 4 * gap) / 2;
  const double heights[5] = {0.22, 0.34, 0.28, 0.44, 0.52};
  for (int i = 0; i < 5; ++i) {
    const double x0 = left + i * (bar_w + gap);
    if (x >= x0 && x < x0 + bar_w && y <= floor && y >= floor - heights[i])
      c = mix(bar_high, bar_low, (y - (floor - heights[i])) / heights[i]);
  }

  // The usage line over the bars.
  const double px[5] = {0.17, 0.36, 0.52, 0.66, 0.83};
  const double py[5] = {0.52, 0.40, 0.45, 0.28, 0.19};
  for (int i = 0; i + 1 < 5; ++i)
    if (segment_distance(x, y, px[i], py[i], px[i + 1], py[i + 1]) < 0.035) c = line;
  return c;
}

// Eight by eight samples per pixel smooth the edges at every size.
std::vector<std::uint8_t> render(int size) {
  constexpr int kSub = 8;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(size) * size * 3);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      Rgb sum{0, 0, 0};
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const Rgb s = scene((px + (sx + 0.5) / kSub) / size, (py + (sy + 0.5) / kSub) / size);
          sum.r += s.r;
          sum.g += s.g;
          sum.b += s.b;
        }
      }
      for (double v : {sum.r, sum.g, sum.b})
        rgb.push_back(static_cast<std::uint8_t>(std::lround(v / (kSub * kSub))));
    }
  }
  return rgb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: olvix_icon OUTDIR SIZE...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    const long size = std::strtol(argv[i], &end, 10);
    if (*end != '\0' || size < 8 || size > 1024) {
      std::fprintf(stderr, "error: invalid icon size '%s' (want 8..1024)\n", argv[i]);
      return 2;
    }
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    const std::string path = std::string(argv[1]) + "/" + dim + "/apps/olvix.png";
    std::string error;
    if (!quelt_write_png_rgb(path, static_cast<int>(size), static_cast<int>(size),
                             render(static_cast<int>(size)), error)) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
