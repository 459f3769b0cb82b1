// XGraph::draw, stage by stage: the shell, the value range, the grid with its value labels,
// the series of the visible window cut at the plot frame, the item axis with its thinned
// labels, the plot frame, the legend, the hover read-out and the outer frame.
#include <algorithm>
#include <cmath>
#include <vector>

#include "quelt/widgets/graph.h"
#include "quelt/xf/shapes.h"

namespace {

// A window coordinate from a double: truncated toward zero, kept inside the 16-bit range
// the X protocol carries (NaN becomes 0).
int coord(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::max(std::min(v, 32767.0), -32768.0));
}

// origin + trunc(d) as a window coordinate: the clamp comes after the origin is added, so no
// sum leaves the 16-bit range (a NaN distance counts 0).
int coord_from(int origin, double d) { return coord(origin + (d == d ? std::trunc(d) : 0.0)); }

// An item index from a double, kept inside the int range (NaN becomes 0).
int item_index(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::max(std::min(v, 1e9), -1e9));
}

// Ticks of the range: multiples of a step of 1, 2 or 5 times a power of ten, about six.
std::vector<double> value_ticks(double lo, double hi) {
  std::vector<double> ticks;
  const double e = (hi - lo) / 6;
  const double d = std::pow(10.0, std::floor(std::log10(e)));
  const double q = e / d;
  const double g = q < 1.5 ? d : q < 3.5 ? 2 * d : q < 7.5 ? 5 * d : 10 * d;
  if (!(g > 0) || !std::isfinite(g)) return ticks;
  for (double t = std::ceil(lo / g) * g; t <= hi; t += g) {
    ticks.push_back(t);
    if (t + g == t) break;  // a step below the precision of t would never advance
  }
  return ticks;
}

// The items draw visits: first to end - 1, as far as a series has data.
struct VisibleItems {
  int first;
  int end;
  template <typename Fn>
  void each(std::size_t size, Fn&& fn) const {
    for (int i = std::max(first, 0); i < end && i < static_cast<int>(size); ++i) fn(i);
  }
};

// The value range of the visible items, padded, or the fixed one; 0 to 1 when nothing shows.
void value_range(const XGraph& g, const VisibleItems& items, double* lo, double* hi) {
  *lo = 0;
  *hi = 1;
  if (!g.auto_scale) {
    *lo = g.y_min;
    *hi = g.y_max;
    return;
  }
  double l = 1e300, h = -1e300;
  bool any = false;
  auto include = [&](double v) {
    any = true;
    if (v < l) l = v;
    if (v > h) h = v;
  };
  for (const XGraph::Series& ser : g.series) {
    if (ser.kind == XGraph::kLine) {
      items.each(ser.values.size(),
                 [&](int i) { include(ser.values[static_cast<std::size_t>(i)]); });
    } else {
      items.each(ser.bars.size(), [&](int i) {
        include(ser.bars[static_cast<std::size_t>(i)].low);
        include(ser.bars[static_cast<std::size_t>(i)].high);
      });
    }
  }
  if (any) {
    const double pad = (h - l) * 0.06 + 1e-9;
    *lo = l - pad;
    *hi = h + pad;
  }
}

// The plot rectangle inside the margins and the mapping of values and items into it.
struct Plot {
  int px, pw, py, ph;
  double hi, range;
  double offset;
  double iw;  // item width
  int y(double v) const { return coord_from(py, ph * ((hi - v) / range)); }
  int x(int i) const { return coord_from(px, (i - offset + 0.5) * iw); }
};

// The value labels' column decides the left margin: at least min_left_margin, and cut back to
// a third of the width (never below min_left_margin).
int left_margin_for(const XGraph& g, const SStyle& style, const std::vector<double>& ticks) {
  int label_col = 14;
  for (double t : ticks)
    label_col = std::max(label_col, 14 + widget_text_width(style, XGraph::fmt(t)));
  int margin = std::max(g.min_left_margin, label_col);
  if (g.width() / 3 < margin) margin = std::max(g.min_left_margin, g.width() / 3);
  return margin;
}

void draw_grid(const XGraph& g, const SStyle& style, const Plot& p,
               const std::vector<double>& ticks, unsigned long grid_pixel) {
  for (double t : ticks) {
    const int ty = p.y(t);
    XSetForeground(g.display, g.gc, grid_pixel);
    XDrawLine(g.display, g.window, g.gc, p.px, ty, p.px + p.pw, ty);
    const std::string label = XGraph::fmt(t);
    widget_draw_text(g, style, p.px - 6 - widget_text_width(style, label), ty + 4, label);
  }
}

void draw_line_series(const XGraph& g, const XGraph::Series& ser, const Plot& p,
                      const VisibleItems& items) {
  std::vector<XPoint> pts;
  items.each(ser.values.size(), [&](int i) {
    XPoint pt;
    pt.x = static_cast<short>(p.x(i));
    pt.y = static_cast<short>(p.y(ser.values[static_cast<std::size_t>(i)]));
    pts.push_back(pt);
  });
  if (pts.size() < 2) return;
  XSetForeground(g.display, g.gc, g.pixel(ser.color));
  widget_set_line(g.display, g.gc, 2, LineSolid);
  XDrawLines(g.display, g.window, g.gc, pts.data(), static_cast<int>(pts.size()), CoordModeOrigin);
  widget_set_line(g.display, g.gc, 1, LineSolid);
}

void draw_bar_series(const XGraph& g, const XGraph::Series& ser, const Plot& p,
                     const VisibleItems& items) {
  const int bar_w = std::max(1, coord(p.iw * 0.6));
  const int tick_w = std::max(1, coord(p.iw * 0.35));
  const unsigned long up = g.pixel(ser.up_color);
  const unsigned long down = g.pixel(ser.down_color);
  items.each(ser.bars.size(), [&](int i) {
    const XGraphBar& b = ser.bars[static_cast<std::size_t>(i)];
    const int x = p.x(i);
    XSetForeground(g.display, g.gc, b.close >= b.open ? up : down);
    XDrawLine(g.display, g.window, g.gc, x, p.y(b.high), x, p.y(b.low));
    if (ser.kind == XGraph::kBarTicks) {
      XDrawLine(g.display, g.window, g.gc, coord_from(x, -tick_w), p.y(b.open), x, p.y(b.open));
      XDrawLine(g.display, g.window, g.gc, x, p.y(b.close), coord_from(x, tick_w), p.y(b.close));
    } else {
      const int top = p.y(std::max(b.open, b.close));
      const int bottom = p.y(std::min(b.open, b.close));
      XFillRectangle(g.display, g.window, g.gc, coord_from(x, -(bar_w / 2)), top,
                     static_cast<unsigned>(bar_w),
                     static_cast<unsigned>(std::max(bottom - top, 1)));
    }
  });
}

// The series in order, cut at the plot frame (the pixels XDrawRectangle covers): zoomed in,
// the end items lie up to half an item outside, and a fixed range may leave values outside.
// The shared GC clips nothing before or after.
void draw_series(const XGraph& g, const Plot& p, const VisibleItems& items) {
  XRectangle area;
  area.x = static_cast<short>(coord(p.px));
  area.y = static_cast<short>(coord(p.py));
  area.width = static_cast<unsigned short>(std::min(std::max(p.pw + 1, 0), 65535));
  area.height = static_cast<unsigned short>(std::min(std::max(p.ph + 1, 0), 65535));
  XSetClipRectangles(g.display, g.gc, 0, 0, &area, 1, YXBanded);
  for (const XGraph::Series& ser : g.series) {
    if (ser.kind == XGraph::kLine)
      draw_line_series(g, ser, p, items);
    else
      draw_bar_series(g, ser, p, items);
  }
  XSetClipMask(g.display, g.gc, None);
}

void draw_item_axis(const XGraph& g, const SStyle& style, const Plot& p, double span,
                    const VisibleItems& items, unsigned long axis_pixel) {
  XSetForeground(g.display, g.gc, axis_pixel);
  XDrawLine(g.display, g.window, g.gc, p.px, p.py + p.ph, p.px + p.pw, p.py + p.ph);
  if (!(span > 0)) return;  // a span of 0 means no items: no label ticks, whatever the offset
  const int per_label = p.pw > 179 ? p.pw / 90 : 1;
  const int step = std::max(1, item_index(std::ceil(span / per_label)));
  for (int i = items.first; i < items.end; i += step) {
    if (i < 0 || i >= static_cast<int>(g.labels.size())) continue;
    const int x = p.x(i);
    // The tick takes the current foreground: the axis colour, then the text colour.
    XDrawLine(g.display, g.window, g.gc, x, p.py + p.ph, x, p.py + p.ph + 4);
    const std::string& label = g.labels[static_cast<std::size_t>(i)];
    widget_draw_text(g, style, x - widget_text_width(style, label) / 2, p.py + p.ph + 16, label);
  }
}

void draw_plot_frame(const XGraph& g, const Plot& p, unsigned long axis_pixel) {
  XSetForeground(g.display, g.gc, axis_pixel);
  XDrawRectangle(g.display, g.window, g.gc, p.px, p.py, static_cast<unsigned>(std::max(p.pw, 0)),
                 static_cast<unsigned>(std::max(p.ph, 0)));
}

void draw_legend(const XGraph& g, const SStyle& style, const Plot& p) {
  for (std::size_t k = 0; k < g.series.size(); ++k) {
    const XGraph::Series& ser = g.series[k];
    const int ly = g.y1 + 22 + 16 * static_cast<int>(k);
    XSetForeground(g.display, g.gc, g.pixel(ser.color));
    widget_set_line(g.display, g.gc, 2, LineSolid);
    XDrawLine(g.display, g.window, g.gc, p.px + 8, ly - 4, p.px + 26, ly - 4);
    widget_set_line(g.display, g.gc, 1, LineSolid);
    std::string legend = ser.name;
    if (ser.kind == XGraph::kLine && !ser.values.empty())
      legend += " " + XGraph::fmt(ser.values.back());
    if (ser.kind != XGraph::kLine && !ser.bars.empty())
      legend += " " + XGraph::fmt(ser.bars.back().close);
    widget_draw_text(g, style, p.px + 32, ly, legend);
  }
}

// The text of the read-out at the pointer: the item's label, the value under the pointer and
// every series' data at that item.
std::string readout_text(const XGraph& g, const Plot& p) {
  const int item = item_index(std::floor((g.mouse_x - p.px) / p.iw + p.offset));
  std::string readout;
  if (item >= 0 && item < static_cast<int>(g.labels.size()))
    readout = g.labels[static_cast<std::size_t>(item)];
  readout += "  v=" + XGraph::fmt(p.hi - p.range * (g.mouse_y - p.py) / p.ph);
  if (item < 0) return readout;
  const std::size_t i = static_cast<std::size_t>(item);
  for (const XGraph::Series& ser : g.series) {
    if (ser.kind == XGraph::kLine && i < ser.values.size()) {
      readout += "  " + ser.name + " " + XGraph::fmt(ser.values[i]);
    } else if (ser.kind != XGraph::kLine && i < ser.bars.size()) {
      const XGraphBar& b = ser.bars[i];
      readout += "  O " + XGraph::fmt(b.open) + " H " + XGraph::fmt(b.high) + " L " +
                 XGraph::fmt(b.low) + " C " + XGraph::fmt(b.close);
    }
  }
  return readout;
}

// The dashed crosshair and the read-out box, while the pointer is over the plot.
void draw_readout(const XGraph& g, const SStyle& style, const Plot& p, unsigned long bg_pixel,
                  unsigned long axis_pixel) {
  if (!g.hover || g.mouse_x < p.px || g.mouse_x > p.px + p.pw || g.mouse_y < p.py ||
      g.mouse_y > p.py + p.ph)
    return;
  XSetForeground(g.display, g.gc, axis_pixel);
  widget_set_line(g.display, g.gc, 1, LineOnOffDash);
  XDrawLine(g.display, g.window, g.gc, g.mouse_x, p.py, g.mouse_x, p.py + p.ph);
  XDrawLine(g.display, g.window, g.gc, p.px, g.mouse_y, p.px + p.pw, g.mouse_y);
  widget_set_line(g.display, g.gc, 1, LineSolid);
  const std::string readout = readout_text(g, p);
  const int tw = widget_text_width(style, readout);
  const int left = std::min(g.mouse_x + 12, p.px + p.pw - tw - 10);
  XSetForeground(g.display, g.gc, bg_pixel);
  XFillRectangle(g.display, g.window, g.gc, left, g.y1 + 12, static_cast<unsigned>(tw + 8), 16);
  XSetForeground(g.display, g.gc, axis_pixel);
  XDrawRectangle(g.display, g.window, g.gc, left, g.y1 + 12, static_cast<unsigned>(tw + 8), 16);
  widget_draw_text(g, style, left + 4, g.y1 + 24, readout);
}

}  // namespace

void XGraph::draw() {
  if (!visible) return;
  const SStyle style = resolve_style();
  const unsigned long bg_pixel = pixel(bg_color);
  const unsigned long grid_pixel = pixel(grid_color);
  const unsigned long axis_pixel = pixel(axis_color);

  widget_set_line(display, gc, 1, LineSolid);
  XSetForeground(display, gc, bg_pixel);
  const bool card =
      xf::draw_shell(display, window, gc, style, bg_color, true, 1.0, x1, y1, x2, y2, true);

  const double s = span();
  const VisibleItems items{item_index(std::floor(offset)), item_index(std::ceil(offset + s))};
  double lo, hi;
  value_range(*this, items, &lo, &hi);
  const std::vector<double> ticks = value_ticks(lo, hi);
  left_margin = left_margin_for(*this, style, ticks);
  const Plot plot{x1 + left_margin,
                  (x2 - x1) - left_margin - 8,
                  y1 + 6,
                  (y2 - y1) - bottom_margin - 12,
                  hi,
                  hi - lo,
                  offset,
                  item_w()};

  draw_grid(*this, style, plot, ticks, grid_pixel);
  draw_series(*this, plot, items);
  draw_item_axis(*this, style, plot, s, items, axis_pixel);
  draw_plot_frame(*this, plot, axis_pixel);
  draw_legend(*this, style, plot);
  draw_readout(*this, style, plot, bg_pixel, axis_pixel);

  XSetForeground(display, gc, style.border);
  if (!card) {  // a card is its own frame
    XDrawRectangle(display, window, gc, x1, y1, static_cast<unsigned>(std::max(x2 - x1, 0)),
                   static_cast<unsigned>(std::max(y2 - y1, 0)));
  }
  XFlush(display);
}
