// An independent evaluation of the card formulas for every pixel (no interior shortcut),
// written literally with std::lround and std::clamp, to check the rasteriser against.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "quelt/xf/card.h"

namespace xft {

// A spec with the initial design record's band (1), shadow offset (6) and blur (16).
inline xf::CardSpec card_spec(int w, int h, int radius, double shadow, Srgb top, Srgb bottom,
                              Srgb border, Srgb backdrop = {13, 17, 23}) {
  xf::CardSpec s;
  s.w = w;
  s.h = h;
  s.radius = radius;
  s.border_band = 1;
  s.shadow_dy = 6;
  s.shadow_blur = 16;
  s.shadow = shadow;
  s.top = top;
  s.bottom = bottom;
  s.border_color = border;
  s.backdrop = backdrop;
  return s;
}

struct RefImage {
  int w = 0;
  int h = 0;
  int pad = 0;
  std::vector<uint32_t> px;
};

inline double ref_sd(double px, double py, double w, double h, double r) {
  const double qx = std::abs(px + 0.5 - w / 2) - (w / 2 - r);
  const double qy = std::abs(py + 0.5 - h / 2) - (h / 2 - r);
  return std::sqrt(std::max(qx, 0.0) * std::max(qx, 0.0) + std::max(qy, 0.0) * std::max(qy, 0.0)) +
         std::min(std::max(qx, qy), 0.0) - r;
}

inline uint32_t ref_pack(long r, long g, long b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// rgba = false: the opaque image over spec.backdrop; true: the ARGB image over nothing.
inline RefImage reference_card(const xf::CardSpec& s, bool rgba) {
  RefImage out;
  out.pad = s.shadow > 0 ? std::abs(s.shadow_dy) + s.shadow_blur + 2 : 2;
  out.w = s.w + 2 * out.pad;
  out.h = s.h + 2 * out.pad;
  out.px.assign(static_cast<size_t>(out.w) * out.h, 0);
  const int tc[3] = {s.top.r, s.top.g, s.top.b};
  const int bc[3] = {s.bottom.r, s.bottom.g, s.bottom.b};
  const int kc[3] = {s.border_color.r, s.border_color.g, s.border_color.b};
  const int dc[3] = {s.backdrop.r, s.backdrop.g, s.backdrop.b};
  for (int j = 0; j < out.h; ++j) {
    const int y = j - out.pad;
    const double t = s.h < 2 ? 0.0 : std::clamp(static_cast<double>(y) / (s.h - 1), 0.0, 1.0);
    long row[3];
    for (int c = 0; c < 3; ++c) row[c] = std::lround(tc[c] + (bc[c] - tc[c]) * t);
    for (int i = 0; i < out.w; ++i) {
      const int x = i - out.pad;
      const double sd = ref_sd(x, y, s.w, s.h, s.radius);
      const double cov = std::clamp(0.5 - sd, 0.0, 1.0);
      double sh = 0;
      if (s.shadow > 0) {
        const double ds = ref_sd(x, y - s.shadow_dy, s.w, s.h, s.radius);
        const double u = std::clamp(0.5 - ds / std::max(s.shadow_blur, 1), 0.0, 1.0);
        sh = s.shadow * u * u * (3 - 2 * u);
      }
      long fill[3] = {row[0], row[1], row[2]};
      if (s.border_band > 0 && sd > -s.border_band) {
        const double bt = std::clamp((sd + s.border_band) / s.border_band, 0.0, 1.0);
        for (int c = 0; c < 3; ++c) fill[c] = std::lround(row[c] + (kc[c] - row[c]) * bt);
      }
      uint32_t& p = out.px[static_cast<size_t>(j) * out.w + i];
      if (!rgba) {
        long back[3];
        for (int c = 0; c < 3; ++c) back[c] = std::lround(dc[c] - dc[c] * sh);
        if (cov <= 0) {
          p = ref_pack(back[0], back[1], back[2]);
        } else {
          long v[3];
          for (int c = 0; c < 3; ++c) v[c] = std::lround(back[c] + (fill[c] - back[c]) * cov);
          p = ref_pack(v[0], v[1], v[2]);
        }
      } else if (cov > 0) {
        const double a = sh * (1 - cov) + cov;
        long v[3];
        for (int c = 0; c < 3; ++c) v[c] = std::lround(fill[c] * cov / a);
        p = static_cast<uint32_t>(std::lround(255 * a)) << 24 | ref_pack(v[0], v[1], v[2]);
      } else if (sh > 0) {
        p = static_cast<uint32_t>(std::lround(255 * sh)) << 24;
      }
    }
  }
  return out;
}

// The integer blend of a straight-alpha card pixel over a window pixel.
inline uint32_t ref_over(uint32_t s, uint32_t p) {
  const uint32_t a = s >> 24;
  if (a == 255) return s & 0xFFFFFF;
  if (a == 0) return p & 0xFFFFFF;
  uint32_t out = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const uint32_t sc = (s >> shift) & 255, pc = (p >> shift) & 255;
    out |= ((sc * a + pc * (255 - a)) / 255) << shift;
  }
  return out;
}

}  // namespace xft
