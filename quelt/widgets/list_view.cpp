// TListView: the demonstration listing, row hit testing by view style, arrow-key movement
// that keeps the selection visible, and drawing of the four styles.
#include "quelt/widgets/list_view.h"

#include <algorithm>

#include "quelt/xf/shapes.h"
#include "quelt/xf/text_fit.h"

namespace {
// Icon cells of the grid; row heights, box sizes and box offsets of the two list styles.
constexpr int kIconW = 78;
constexpr int kIconH = 66;
bool small_icons(int style) { return style == TListView::kSmallIconList; }
int list_row_h(int style) { return small_icons(style) ? 20 : 30; }
int list_box(int style) { return small_icons(style) ? 14 : 22; }
int list_box_offset(int style) { return small_icons(style) ? 3 : 4; }
// How far past the box a border of the style reaches: a wide one is centred on the edge.
int border_out_of(const SStyle& style) { return std::max(style.border_width, 0) / 2; }
}  // namespace

TListView::TListView(Display* d, int scr, Window win, GC g, SStyle_Manager* reg, int x, int y,
                     int w, int h)
    : QueltWidgetHead("TListView", "TListView", d, scr, win, g, reg, x, y, w, h),
      columns{{"Name", 130}, {"Size", 70}, {"Type", 110}}, rows{{"alpha.txt", "12 KB", "Text file"},
                                                                {"beta.png", "340 KB", "PNG image"},
                                                                {"gamma.cpp", "8 KB", "C++ source"},
                                                                {"delta.zip", "1.2 MB", "Archive"},
                                                                {"epsilon", "-", "Folder"},
                                                                {"zeta.dat", "96 KB", "Data file"}},
      bg_color(widget_theme_color(&QueltTheme::bg, {255, 255, 255})),
      grid_color(widget_theme_color(&QueltTheme::border, {215, 215, 215})),
      disabled_color(widget_theme_color(&QueltTheme::muted, {140, 140, 140})) {}

void TListView::add_column(std::string title, int width) {
  columns.push_back({std::move(title), width});
}

int TListView::visible_rows() const {
  const int h = y2 - y1;
  if (view_style == kReport) return (h - header_height - 4) / row_height;
  return (h - 4) / list_row_h(view_style);
}

int TListView::icon_columns() const { return std::max(1, (x2 - x1) / kIconW); }

int TListView::row_at(int x, int y) const {
  int index;
  if (view_style == kReport) {
    if (y < y1 + header_height) return -1;
    index = (y - y1 - header_height - 2) / row_height + top;
  } else if (list_style()) {
    index = (y - y1 - 2) / list_row_h(view_style) + top;
  } else {
    const int n = icon_columns();
    const int col = (x - x1 - 4) / kIconW;
    if (col >= n) return -1;
    index = (y - y1 - 4) / kIconH * n + col;
  }
  if (index < 0 || index >= static_cast<int>(rows.size())) return -1;
  return index;
}

bool TListView::on_button_press(int x, int y, unsigned button) {
  if (!visible || !hit(x, y) || !enabled || button != 1) return false;
  focused = true;
  const int index = row_at(x, y);
  if (index >= 0) {
    selected = index;
    if (on_select) on_select();
  }
  return true;
}

bool TListView::on_key(unsigned long keysym, const char* /*text*/) {
  if (!focused || !enabled || rows.empty()) return false;
  const bool back = keysym == XK_Left || keysym == XK_Up;
  const bool forward = keysym == XK_Right || keysym == XK_Down;
  if (!back && !forward) return false;
  const bool vertical = keysym == XK_Up || keysym == XK_Down;
  const int step = (icon_grid() && vertical) ? icon_columns() : 1;
  const int last = static_cast<int>(rows.size()) - 1;
  selected = back ? std::max(selected - step, 0) : std::min(selected + step, last);
  if (!icon_grid()) {
    const int v = visible_rows();
    if (selected < top) top = selected;
    if (selected >= top + v) top = selected - v + 1;
  }
  if (on_select) on_select();
  return true;
}

std::string list_ellipsize(const SStyle& style, const std::string& s, int width) {
  return xf::cut_to_fit(style, s, width, "..");
}

void TListView::draw() {
  if (!visible) return;
  SStyle style = resolve_style();
  const unsigned long bg_pixel = pixel(bg_color);
  const unsigned long sel_pixel = pixel(selection_color);
  const unsigned long grid_pixel = pixel(grid_color);
  const int w = x2 - x1;
  const int h = y2 - y1;
  XSetForeground(display, gc, bg_pixel);
  XFillRectangle(display, window, gc, x1, y1, static_cast<unsigned>(std::max(w, 0)),
                 static_cast<unsigned>(std::max(h, 0)));
  XSetForeground(display, gc, style.border);
  widget_set_line(display, gc, style.border_width, LineSolid);
  XDrawRectangle(display, window, gc, x1, y1, static_cast<unsigned>(std::max(w - 1, 0)),
                 static_cast<unsigned>(std::max(h - 1, 0)));
  // The fill and the border lie under the polished boxes drawn next.
  widget_touch_frame(*this, border_out_of(style));
  SStyle text_style = style;
  if (!enabled) set_style_fg(text_style, disabled_color);
  const int ascent = style.font ? style.font->ascent : 0;
  const int descent = style.font ? style.font->descent : 0;
  const int count = static_cast<int>(rows.size());
  auto first_cell = [&](int i) -> std::string {
    const auto& row = rows[static_cast<std::size_t>(i)];
    return row.empty() ? std::string() : row[0];
  };

  if (view_style == kReport) {
    draw_report(style, text_style, sel_pixel, grid_pixel);
  } else if (list_style()) {
    const int rh = list_row_h(view_style);
    const int box = list_box(view_style);
    const int off = list_box_offset(view_style);
    const int v = (h - 4) / rh;
    if (v > 0 && top >= 0) {
      for (int k = 0; k < v && top + k < count; ++k) {
        const int i = top + k;
        const int rt = y1 + 2 + k * rh;
        if (i == selected) widget_fill(*this, sel_pixel, x1 + 2, rt, std::max(w - 4, 0), rh);
        xf::draw_polished(display, window, gc, style, x1 + 6, rt + off, x1 + 6 + box,
                          rt + off + box);
        widget_draw_text(*this, text_style, x1 + box + 12, rt + (rh + ascent - descent) / 2,
                         first_cell(i));
      }
    }
  } else {
    const int n = std::max(1, w / kIconW);
    for (int i = 0; i < count; ++i) {
      const int left = x1 + (i % n) * kIconW + 4;
      const int ct = y1 + (i / n) * kIconH + 4;
      if (ct + kIconH > y2) break;
      if (i == selected) widget_fill(*this, sel_pixel, left, ct, kIconW - 4, kIconH - 4);
      xf::draw_polished(display, window, gc, style, left + 20, ct + 3, left + 54, ct + 37);
      const std::string label = list_ellipsize(text_style, first_cell(i), 68);
      const int lw = widget_text_width(text_style, label);
      widget_draw_text(*this, text_style, left + widget_floor_div(74 - lw, 2),
                       ct + 40 + widget_floor_div(ascent + 22 - descent, 2), label);
    }
  }
  XFlush(display);
}

int TListView::painted_margin() const { return border_out_of(resolve_style()); }

void TListView::draw_report(SStyle& style, SStyle& text_style, unsigned long selection_pixel,
                            unsigned long grid_pixel) {
  const int w = x2 - x1;
  const int h = y2 - y1;
  const int ascent = style.font ? style.font->ascent : 0;
  const int descent = style.font ? style.font->descent : 0;
  std::vector<int> lefts;
  int left = x1 + 2;
  for (const TListColumn& c : columns) {
    lefts.push_back(left);
    xf::draw_polished(display, window, gc, style, left, y1 + 1, left + c.width, y1 + header_height);
    widget_draw_text(*this, text_style, left + 5,
                     y1 + 1 + (header_height + ascent - descent - 1) / 2, c.title);
    left += c.width;
  }
  const int v = (h - header_height - 4) / row_height;
  if (v <= 0 || top < 0) return;
  const int count = static_cast<int>(rows.size());
  for (int k = 0; k < v && top + k < count; ++k) {
    const int i = top + k;
    const int rt = y1 + header_height + k * row_height + 2;
    if (i == selected) {
      XSetForeground(display, gc, selection_pixel);
      XFillRectangle(display, window, gc, x1 + 2, rt, static_cast<unsigned>(std::max(w - 4, 0)),
                     static_cast<unsigned>(row_height));
    }
    XSetForeground(display, gc, grid_pixel);
    XDrawLine(display, window, gc, x1 + 2, rt + row_height, x2 - 2, rt + row_height);
    const auto& row = rows[static_cast<std::size_t>(i)];
    const std::size_t cells = std::min(row.size(), columns.size());
    for (std::size_t j = 0; j < cells; ++j) {
      const int avail = columns[j].width - 8;
      if (avail <= 7) continue;
      const std::string shown = list_ellipsize(text_style, row[j], avail);
      widget_draw_text(*this, text_style, lefts[j] + 5, rt + (row_height + ascent - descent) / 2,
                       shown);
    }
  }
}
