// The shared widget head: construction, style resolution, hit test, colours, text measure,
// what is told to a frame, and the text inset.
#include "quelt/widgets/widget.h"

#include <algorithm>
#include <cmath>

#include "quelt/xf/caches.h"
#include "quelt/xf/design.h"
#include "quelt/xf/frame_mirror.h"

QueltWidgetHead::QueltWidgetHead(const char* cls, const char* default_text)
    : class_name(cls), text(default_text) {}

QueltWidgetHead::QueltWidgetHead(const char* cls, const char* default_text, Display* d, int scr,
                                 Window win, GC g, SStyle_Manager* reg, int x, int y, int w, int h)
    : display(d), screen(scr), window(win), gc(g), styles(reg), x1(x), y1(y), x2(x + w), y2(y + h),
      class_name(cls), text(default_text) {}

SStyle QueltWidgetHead::resolve_style() const {
  return styles ? styles->resolve(style_name) : SStyle();
}

bool QueltWidgetHead::hit(int x, int y) const {
  return xf::rounded_contains(x, y, x1, y1, x2, y2, xf::radius_for(x2 - x1, y2 - y1, 0));
}

unsigned long QueltWidgetHead::pixel(Srgb c) const {
  if (styles) return xf::alloc_color_cached(styles->display, styles->screen, c.r, c.g, c.b);
  return xf::alloc_color_cached(display, screen, c.r, c.g, c.b);
}

void QueltWidgetHead::set_style_fg(SStyle& style, Srgb c) const {
  style.fg = pixel(c);
  style.fg_rgb = c;
  style.has_rgb = true;
}

int widget_text_width(const SStyle& style, const std::string& s) {
  return xf::text_width_cached(style.font, s);
}

void widget_draw_text(const QueltWidgetHead& widget, const SStyle& style, int x, int y,
                      const std::string& s) {
  if (!style.font || s.empty()) return;
  XSetFont(widget.display, widget.gc, style.font->fid);
  XSetForeground(widget.display, widget.gc, style.fg);
  XDrawString(widget.display, widget.window, widget.gc, x, y, s.data(), static_cast<int>(s.size()));
  if (!xf::frame_active(widget.window)) return;
  // The glyphs lie within the font's bounds: no ink left of the first origin's lbearing, none
  // past the last glyph's rbearing beyond its own width.
  const XFontStruct& f = *style.font;
  const int left = x + std::min(0, static_cast<int>(f.min_bounds.lbearing));
  const int right =
      x + widget_text_width(style, s) + std::max(0, f.max_bounds.rbearing - f.min_bounds.width);
  const int top = y - std::max(f.ascent, static_cast<int>(f.max_bounds.ascent));
  const int bottom = y + std::max(f.descent, static_cast<int>(f.max_bounds.descent));
  xf::frame_touch(widget.window, left, top, right, bottom);
}

void widget_fill(const QueltWidgetHead& widget, unsigned long pixel, int x, int y, int w, int h) {
  XSetForeground(widget.display, widget.gc, pixel);
  XFillRectangle(widget.display, widget.window, widget.gc, x, y, static_cast<unsigned>(w),
                 static_cast<unsigned>(h));
  xf::frame_touch(widget.window, x, y, x + w, y + h);
}

void widget_touch_frame(const QueltWidgetHead& widget, int margin) {
  xf::frame_touch(widget.window, widget.x1 - margin, widget.y1 - margin, widget.x2 + margin,
                  widget.y2 + margin);
}

int widget_text_inset(const SStyle& style) {
  if (!xf::rounded_active()) return 2;
  const int s = xf::radius_base(xf::font_height(style));
  return std::max(2, static_cast<int>(std::lround(s * xf::design_ref().text_inset_scale)));
}

void widget_set_line(Display* display, GC gc, int width, int line_style) {
  XGCValues v;
  v.line_width = width;
  v.line_style = line_style;
  XChangeGC(display, gc, GCLineWidth | GCLineStyle, &v);
}

int widget_floor_div(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

Srgb widget_theme_color(QueltRgb QueltTheme::*field, Srgb fallback) {
  const QueltTheme* t = quelt_theme_active_ref();
  if (!t) return fallback;
  const QueltRgb& c = t->*field;
  return {c.r, c.g, c.b};
}
