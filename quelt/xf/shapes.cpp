// Widget surfaces: card first while rounded styling is active, plain Xlib shapes otherwise
// (filled rectangles with quarter-circle corners, outlines, polished fills, shells).
#include "quelt/xf/shapes.h"

#include <algorithm>
#include <cmath>

#include "quelt/xf/card.h"

namespace xf {

namespace {

// Xlib arc angles (1/64 degree) of the four corners, clockwise from the top-left.
constexpr int kQuarter = 90 * 64;
constexpr int kStartTopLeft = 90 * 64;
constexpr int kStartTopRight = 0;
constexpr int kStartBottomRight = 270 * 64;
constexpr int kStartBottomLeft = 180 * 64;

// The four quarter circles of size 2r x 2r, filled or drawn.
void corner_arcs(bool fill, Display* display, Drawable d, GC gc, int x1, int y1, int x2, int y2,
                 int r) {
  const unsigned size = static_cast<unsigned>(2 * r);
  const int corners[4][3] = {{x1, y1, kStartTopLeft},
                             {x2 - 2 * r, y1, kStartTopRight},
                             {x2 - 2 * r, y2 - 2 * r, kStartBottomRight},
                             {x1, y2 - 2 * r, kStartBottomLeft}};
  for (const auto& c : corners) {
    if (fill) {
      XFillArc(display, d, gc, c[0], c[1], size, size, c[2], kQuarter);
    } else {
      XDrawArc(display, d, gc, c[0], c[1], size, size, c[2], kQuarter);
    }
  }
}

void fill_box(Display* display, Drawable d, GC gc, int x1, int y1, int x2, int y2) {
  XFillRectangle(display, d, gc, x1, y1, static_cast<unsigned>(x2 - x1),
                 static_cast<unsigned>(y2 - y1));
}

// Card with the style's polished background and border, no backdrop.
bool style_card(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1, int x2,
                int y2, int radius, double shadow) {
  return draw_card(display, d, gc, x1, y1, x2, y2, radius, polished_top(style.bg_rgb),
                   polished_bottom(style.bg_rgb), style.border_rgb, shadow, nullptr);
}

void polished(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1, int x2,
              int y2, bool control) {
  if (rounded_active() && style.has_rgb) {
    const int w = x2 - x1, h = y2 - y1, fh = font_height(style);
    const int radius = control ? control_radius(w, h, fh) : radius_for(w, h, fh);
    if (style_card(display, d, gc, style, x1, y1, x2, y2, radius, 1.0)) return;
  }
  const bool card = fill_rounded_rect(display, d, gc, style, x1, y1, x2, y2);
  draw_rounded_outline(display, d, gc, style, x1, y1, x2, y2, card);
}

}  // namespace

bool fill_rounded_rect(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1,
                       int x2, int y2) {
  const int w = x2 - x1, h = y2 - y1;
  if (rounded_active() && style.has_rgb &&
      style_card(display, d, gc, style, x1, y1, x2, y2, radius_for(w, h, font_height(style)),
                 0.5))
    return true;
  XSetForeground(display, gc, style.bg);
  const int r = style.radius;
  if (r > 0 && 2 * r < std::min(w, h)) {
    XFillRectangle(display, d, gc, x1 + r, y1, static_cast<unsigned>(w - 2 * r),
                   static_cast<unsigned>(h));
    XFillRectangle(display, d, gc, x1, y1 + r, static_cast<unsigned>(w),
                   static_cast<unsigned>(h - 2 * r));
    corner_arcs(true, display, d, gc, x1, y1, x2, y2, r);
  } else {
    fill_box(display, d, gc, x1, y1, x2, y2);
  }
  return false;
}

void draw_rounded_outline(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1,
                          int x2, int y2, bool after_card) {
  // The card's own border band stands for a thin outline.
  if (after_card && (style.border_width == 0 || style.border_width == 1)) return;
  XSetForeground(display, gc, style.border);
  XSetLineAttributes(display, gc, static_cast<unsigned>(std::max(style.border_width, 0)), LineSolid,
                     CapButt, JoinMiter);
  const int r = style.radius;
  if (r <= 0) {
    XDrawRectangle(display, d, gc, x1, y1, static_cast<unsigned>(x2 - x1),
                   static_cast<unsigned>(y2 - y1));
    return;
  }
  XDrawLine(display, d, gc, x1 + r, y1, x2 - r, y1);
  XDrawLine(display, d, gc, x2, y1 + r, x2, y2 - r);
  XDrawLine(display, d, gc, x1, y1 + r, x1, y2 - r);
  XDrawLine(display, d, gc, x1 + r, y2, x2 - r, y2);
  corner_arcs(false, display, d, gc, x1, y1, x2, y2, r);
}

void draw_polished(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1, int x2,
                   int y2) {
  polished(display, d, gc, style, x1, y1, x2, y2, false);
}

void draw_polished_control(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1,
                           int x2, int y2) {
  polished(display, d, gc, style, x1, y1, x2, y2, true);
}

bool draw_shell(Display* display, Drawable d, GC gc, const SStyle& style, Srgb color, bool polish,
                double shadow, int x1, int y1, int x2, int y2, bool style_white) {
  Srgb c = color;
  const bool active = rounded_active();
  if (style_white) {
    if (!design_ref().enabled) {
      fill_box(display, d, gc, x1, y1, x2, y2);
      return false;
    }
    if (active && polish && style.has_rgb && c == Srgb{255, 255, 255}) c = style.bg_rgb;
  }
  if (!active || !polish) {
    fill_box(display, d, gc, x1, y1, x2, y2);
    return false;
  }
  auto darker = [](int v) { return static_cast<int>(std::lround(v - v * 0.22)); };
  const Srgb border =
      style.has_rgb ? style.border_rgb : Srgb{darker(c.r), darker(c.g), darker(c.b)};
  const int radius = radius_for(x2 - x1, y2 - y1, font_height(style));
  if (draw_card(display, d, gc, x1, y1, x2, y2, radius, polished_top(c), polished_bottom(c), border,
                shadow, nullptr))
    return true;
  fill_box(display, d, gc, x1, y1, x2, y2);
  return false;
}

}  // namespace xf
