// The design record, the rounded-styling switch and the radius and hit-test rules.
#include "quelt/xf/design.h"

#include <algorithm>
#include <cmath>

#include "quelt/xf/env_switch.h"

namespace xf {

Design& design_ref() {
  static Design design;
  return design;
}

bool rounded_active() {
  return design_ref().enabled && !env_switch_set(EnvSwitch::kRoundedOff);
}

namespace {
int lighten_channel(int c, double f) { return static_cast<int>(std::lround((255 - c) * f + c)); }
int darken_channel(int c, double f) { return static_cast<int>(std::lround(c - c * f)); }
}  // namespace

Srgb polished_top(Srgb c) {
  const double f = design_ref().lighten;
  return {lighten_channel(c.r, f), lighten_channel(c.g, f), lighten_channel(c.b, f)};
}

Srgb polished_bottom(Srgb c) {
  const double f = design_ref().darken;
  return {darken_channel(c.r, f), darken_channel(c.g, f), darken_channel(c.b, f)};
}

int radius_base(int size) { return std::min(std::max(design_ref().base_radius, size), 40); }

int radius_for(int w, int h, int font_height) {
  const Design& d = design_ref();
  const int s = radius_base(font_height);
  const double f = (h >= 90 || w >= 300) ? d.radius_scale_large : d.radius_scale_small;
  const int r = static_cast<int>(std::lround(s * f));
  return std::max(0, std::min(r, std::min(w, h) / 2));
}

int control_radius(int w, int h, int font_height) {
  const int s = radius_base(font_height);
  const int r = static_cast<int>(std::lround(s * design_ref().radius_scale_small));
  return std::max(0, std::min(r, std::min(w, h) / 2));
}

bool rounded_contains(int px, int py, int x1, int y1, int x2, int y2, int radius) {
  if (px < x1 || px > x2 || py < y1 || py > y2) return false;
  if (!rounded_active() || radius <= 0) return true;
  const int r = std::min(std::min(x2 - x1, y2 - y1) >> 1, radius);
  const int cx = px < x1 + r ? x1 + r : std::min(px, x2 - r);
  const int cy = py < y1 + r ? y1 + r : std::min(py, y2 - r);
  const long long dx = px - cx, dy = py - cy;
  return dx * dx + dy * dy <= static_cast<long long>(r) * r;
}

}  // namespace xf
