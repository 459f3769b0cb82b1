// XGraph::draw: the shell, the value range and its grid steps, the series of the visible
// window, the thinned item labels, the plot frame, the legend and the hover read-out.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "quelt/widgets/graph.h"
#include "quelt/xf/design.h"
#include "quelt/xf/shapes.h"

namespace {

// A window coordinate from a double: truncated toward zero, kept inside the 16-bit range
// the X protocol carries (NaN becomes 0).
int coord(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::max(std::min(v, 32767.0), -32768.0));
}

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

}  // namespace

void XGraph::draw() {
  if (!visible) return;
  const SStyle style = resolve_style();
  const unsigned long bg_pixel = pixel(bg_color);
  const unsigned long grid_pixel = pixel(grid_color);
  const unsigned long axis_pixel = pixel(axis_color);

  // The shared GC may come with the wide line of another widget's outline (a focused entry
  // leaves 2): the grid, axis and frames are one pixel wide.
  widget_set_line(display, gc, 1, LineSolid);
  XSetForeground(display, gc, bg_pixel);
  xf::draw_shell(display, window, gc, style, bg_color, true, 1.0, x1, y1, x2, y2, true);

  const double s = span();
  const int first = item_index(std::floor(offset));
  const int end = item_index(std::ceil(offset + s));
  auto visited = [&](std::size_t size, auto&& fn) {
    for (int i = std::max(first, 0); i < end && i < static_cast<int>(size); ++i) fn(i);
  };

  double lo = 0, hi = 1;
  if (auto_scale) {
    double l = 1e300, h = -1e300;
    bool any = false;
    auto include = [&](double v) {
      any = true;
      if (v < l) l = v;
      if (v > h) h = v;
    };
    for (const Series& ser : series) {
      if (ser.kind == kLine) {
        visited(ser.values.size(), [&](int i) { include(ser.values[static_cast<std::size_t>(i)]); });
      } else {
        visited(ser.bars.size(), [&](int i) {
          include(ser.bars[static_cast<std::size_t>(i)].low);
          include(ser.bars[static_cast<std::size_t>(i)].high);
        });
      }
    }
    if (any) {
      const double pad = (h - l) * 0.06 + 1e-9;
      lo = l - pad;
      hi = h + pad;
    }
  } else {
    lo = y_min;
    hi = y_max;
  }
  const double range = hi - lo;

  const std::vector<double> ticks = value_ticks(lo, hi);
  int label_col = 14;
  for (double t : ticks) label_col = std::max(label_col, 14 + widget_text_width(style, fmt(t)));
  left_margin = std::max(min_left_margin, label_col);
  if ((x2 - x1) / 3 < left_margin) left_margin = std::max(min_left_margin, (x2 - x1) / 3);

  const int px = x1 + left_margin;
  const int pw = (x2 - x1) - left_margin - 8;
  const int py = y1 + 6;
  const int ph = (y2 - y1) - bottom_margin - 12;
  const double iw = item_w();
  auto map_y = [&](double v) { return py + coord(ph * ((hi - v) / range)); };
  auto map_x = [&](int i) { return px + coord((i - offset + 0.5) * iw); };

  for (double t : ticks) {
    const int ty = map_y(t);
    XSetForeground(display, gc, grid_pixel);
    XDrawLine(display, window, gc, px, ty, px + pw, ty);
    const std::string label = fmt(t);
    widget_draw_text(*this, style, px - 6 - widget_text_width(style, label), ty + 4, label);
  }

  for (const Series& ser : series) {
    if (ser.kind == kLine) {
      std::vector<XPoint> pts;
      visited(ser.values.size(), [&](int i) {
        XPoint p;
        p.x = static_cast<short>(coord(map_x(i)));
        p.y = static_cast<short>(coord(map_y(ser.values[static_cast<std::size_t>(i)])));
        pts.push_back(p);
      });
      if (pts.size() >= 2) {
        XSetForeground(display, gc, pixel(ser.color));
        widget_set_line(display, gc, 2, LineSolid);
        XDrawLines(display, window, gc, pts.data(), static_cast<int>(pts.size()), CoordModeOrigin);
        widget_set_line(display, gc, 1, LineSolid);
      }
      continue;
    }
    const int bar_w = std::max(1, coord(iw * 0.6));
    const int tick_w = std::max(1, coord(iw * 0.35));
    const unsigned long up = pixel(ser.up_color);
    const unsigned long down = pixel(ser.down_color);
    visited(ser.bars.size(), [&](int i) {
      const XGraphBar& b = ser.bars[static_cast<std::size_t>(i)];
      const int x = map_x(i);
      XSetForeground(display, gc, b.close >= b.open ? up : down);
      XDrawLine(display, window, gc, x, map_y(b.high), x, map_y(b.low));
      if (ser.kind == kBarTicks) {
        XDrawLine(display, window, gc, x - tick_w, map_y(b.open), x, map_y(b.open));
        XDrawLine(display, window, gc, x, map_y(b.close), x + tick_w, map_y(b.close));
      } else {
        const int top = py + coord((hi - std::max(b.open, b.close)) / range * ph);
        const int height =
            std::max(py + coord((hi - std::min(b.open, b.close)) / range * ph) - top, 1);
        XFillRectangle(display, window, gc, x - bar_w / 2, top, static_cast<unsigned>(bar_w),
                       static_cast<unsigned>(height));
      }
    });
  }

  XSetForeground(display, gc, axis_pixel);
  XDrawLine(display, window, gc, px, py + ph, px + pw, py + ph);
  const int per_label = pw > 179 ? pw / 90 : 1;
  const int step = std::max(1, item_index(std::ceil(s / per_label)));
  for (int i = first; i < end; i += step) {
    if (i < 0 || i >= static_cast<int>(labels.size())) continue;
    const int x = map_x(i);
    // The tick takes the current foreground: the axis colour, then the text colour.
    XDrawLine(display, window, gc, x, py + ph, x, py + ph + 4);
    const std::string& label = labels[static_cast<std::size_t>(i)];
    widget_draw_text(*this, style, x - widget_text_width(style, label) / 2, py + ph + 16, label);
  }

  XSetForeground(display, gc, axis_pixel);
  XDrawRectangle(display, window, gc, px, py, static_cast<unsigned>(std::max(pw, 0)),
                 static_cast<unsigned>(std::max(ph, 0)));

  for (std::size_t k = 0; k < series.size(); ++k) {
    const Series& ser = series[k];
    const int ly = y1 + 22 + 16 * static_cast<int>(k);
    XSetForeground(display, gc, pixel(ser.color));
    widget_set_line(display, gc, 2, LineSolid);
    XDrawLine(display, window, gc, px + 8, ly - 4, px + 26, ly - 4);
    widget_set_line(display, gc, 1, LineSolid);
    std::string legend = ser.name;
    if (ser.kind == kLine && !ser.values.empty()) legend += " " + fmt(ser.values.back());
    if (ser.kind != kLine && !ser.bars.empty()) legend += " " + fmt(ser.bars.back().close);
    widget_draw_text(*this, style, px + 32, ly, legend);
  }

  if (hover && mouse_x >= px && mouse_x <= px + pw && mouse_y >= py && mouse_y <= py + ph) {
    XSetForeground(display, gc, axis_pixel);
    widget_set_line(display, gc, 1, LineOnOffDash);
    XDrawLine(display, window, gc, mouse_x, py, mouse_x, py + ph);
    XDrawLine(display, window, gc, px, mouse_y, px + pw, mouse_y);
    widget_set_line(display, gc, 1, LineSolid);
    const int item = item_index(std::floor((mouse_x - px) / iw + offset));
    std::string readout;
    if (item >= 0 && item < static_cast<int>(labels.size())) {
      readout = labels[static_cast<std::size_t>(item)];
    }
    readout += "  v=" + fmt(hi - range * (mouse_y - py) / ph);
    for (const Series& ser : series) {
      const std::size_t i = static_cast<std::size_t>(item);
      if (item < 0) break;
      if (ser.kind == kLine && i < ser.values.size()) {
        readout += "  " + ser.name + " " + fmt(ser.values[i]);
      } else if (ser.kind != kLine && i < ser.bars.size()) {
        const XGraphBar& b = ser.bars[i];
        readout += "  O " + fmt(b.open) + " H " + fmt(b.high) + " L " + fmt(b.low) + " C " +
                   fmt(b.close);
      }
    }
    const int tw = widget_text_width(style, readout);
    const int left = std::min(mouse_x + 12, px + pw - tw - 10);
    XSetForeground(display, gc, bg_pixel);
    XFillRectangle(display, window, gc, left, y1 + 12, static_cast<unsigned>(tw + 8), 16);
    XSetForeground(display, gc, axis_pixel);
    XDrawRectangle(display, window, gc, left, y1 + 12, static_cast<unsigned>(tw + 8), 16);
    widget_draw_text(*this, style, left + 4, y1 + 24, readout);
  }

  XSetForeground(display, gc, style.border);
  if (xf::shell_rounded_flag()) {
    xf::shell_rounded_flag() = false;  // the card is the frame
  } else {
    XDrawRectangle(display, window, gc, x1, y1, static_cast<unsigned>(std::max(x2 - x1, 0)),
                   static_cast<unsigned>(std::max(y2 - y1, 0)));
  }
  XFlush(display);
}
