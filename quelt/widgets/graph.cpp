// XGraph: the demonstration content, the derived quantities of the visible window, number
// formatting, zooming, panning and the mouse and key interaction.
#include "quelt/widgets/graph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>

std::vector<XGraphBar> xgraph_demo_bars() {
  std::uint32_t x = 12345;
  auto draw = [&x]() {
    x = x * 1103515245u + 12345u;  // modulo 2^32 by unsigned wrap-around
    return static_cast<double>((x >> 16) & 32767u) / 32767.0;
  };
  std::vector<XGraphBar> bars;
  double open = 100;
  for (int i = 0; i < 48; ++i) {
    XGraphBar b;
    b.open = open;
    b.close = open + (draw() - 0.46) * 4;
    b.high = std::max(b.open, b.close) + draw() * 1.2;
    b.low = std::min(b.open, b.close) - draw() * 1.2;
    bars.push_back(b);
    open = b.close;
  }
  return bars;
}

XGraph::XGraph(Display* d, int scr, Window win, GC g, SStyle_Manager* reg, int x, int y, int w,
               int h)
    : QueltWidgetHead("XGraph", "Graph", d, scr, win, g, reg, x, y, w, h),
      bg_color(widget_theme_color(&QueltTheme::bg, {255, 255, 255})),
      grid_color(widget_theme_color(&QueltTheme::border, {225, 225, 225})),
      axis_color(widget_theme_color(&QueltTheme::muted, {150, 150, 150})) {
  Series demo;
  demo.name = "DEMO";
  demo.color = {60, 60, 60};
  demo.kind = kCandles;
  demo.bars = xgraph_demo_bars();
  Series ma;
  ma.name = "MA(5)";
  ma.color = {230, 126, 34};
  for (std::size_t i = 0; i < demo.bars.size(); ++i) {
    const std::size_t first = i >= 4 ? i - 4 : 0;
    double sum = 0;
    for (std::size_t j = first; j <= i; ++j) sum += demo.bars[j].close;
    ma.values.push_back(sum / static_cast<double>(i - first + 1));
  }
  series.push_back(std::move(demo));
  series.push_back(std::move(ma));
  for (int t = 570; t <= 1980; t += 30) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d", t / 60, t % 60);
    labels.push_back(buf);
  }
}

int XGraph::item_count() {
  std::size_t n = 0;
  for (const Series& s : series) n = std::max({n, s.values.size(), s.bars.size()});
  return static_cast<int>(n);
}

double XGraph::span() {
  const int n = item_count();
  return (view_count <= 0 || view_count > n) ? n : view_count;
}

int XGraph::plot_width() const { return (x2 - x1) - left_margin - 8; }

double XGraph::item_w() {
  const double s = span();
  return s > 0 ? plot_width() / s : plot_width();
}

std::string XGraph::fmt(double v) {
  std::ostringstream os;
  os.setf(std::ios::fixed, std::ios::floatfield);
  os.precision(2);
  os << v;
  std::string out = os.str();
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

void XGraph::zoom_at(double factor, double anchor) {
  const int n = item_count();
  if (n < 1) return;
  const double s = span();
  const double new_span = std::max(std::min(factor * s, static_cast<double>(n)), 5.0);
  const double o = std::max(std::min(anchor * s + offset - anchor * new_span, n - new_span), 0.0);
  offset = o;
  view_count = new_span;
  if (on_view_change) on_view_change(o, span());
}

void XGraph::fire_view_change() {
  if (on_view_change) on_view_change(offset, span());
}

bool XGraph::on_button_press(int x, int y, unsigned button) {
  if (!visible || !hit(x, y) || !enabled) return false;
  focused = true;
  const int p = plot_width();
  const double a = p > 0 ? std::min(std::max((x - (x1 + left_margin)) / static_cast<double>(p), 0.0), 1.0)
                         : 0.0;
  switch (button) {
    case 4:
      zoom_at(0.8, a);
      return true;
    case 5:
      zoom_at(1.25, a);
      return true;
    case 1:
      dragging = true;
      drag_x = x;
      drag_offset = offset;
      return true;
    default:
      return false;
  }
}

void XGraph::on_motion(int x, int y) {
  hover = true;
  mouse_x = x;
  mouse_y = y;
  if (!dragging) return;
  const double w = item_w();
  const double s = span();
  // A plot with no width has no item width to pan by.
  if (w > 0) {
    const double limit = std::max(item_count() - s, 0.0);
    offset = std::min(std::max(drag_offset + (drag_x - x) / w, 0.0), limit);
  }
  if (on_view_change) on_view_change(offset, s);
}

bool XGraph::on_button_release(int /*x*/, int /*y*/, unsigned button) {
  if (button != 1 || !dragging) return false;
  dragging = false;
  return true;
}

bool XGraph::on_key(unsigned long keysym, const char* /*text*/) {
  if (!focused || !enabled) return false;
  const double s = span();
  switch (keysym) {
    case XK_plus:
    case XK_equal:
      zoom_at(0.8, 0.5);
      return true;
    case XK_minus:
      zoom_at(1.25, 0.5);
      return true;
    case XK_R:
    case XK_r:
    case XK_Home:
      offset = 0;
      view_count = item_count();
      fire_view_change();
      return true;
    case XK_Left:
      offset = std::max(offset - 0.1 * s, 0.0);
      fire_view_change();
      return true;
    case XK_Right:
      offset = std::min(offset + 0.1 * s, std::max(item_count() - s, 0.0));
      fire_view_change();
      return true;
    default:
      return false;
  }
}
