// GtkLabel: mnemonic stripping, greedy wrapping at single spaces, and drawing with the
// alignment, the highlight of a one-line label and the lines that fit the height.
#include "quelt/widgets/label.h"

#include <algorithm>

#include "quelt/xf/design.h"

GtkLabel::GtkLabel(Display* d, int scr, Window win, GC g, SStyle_Manager* reg, int x, int y, int w,
                   int h)
    : QueltWidgetHead("GtkLabel", "Label", d, scr, win, g, reg, x, y, w, h),
      disabled_color(widget_theme_color(&QueltTheme::muted, {140, 140, 140})) {}

std::string strip_mnemonics(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      out.push_back('&');
      ++i;
    }
    // A single '&' is dropped; the byte after it is copied by the next round.
  }
  return out;
}

std::vector<std::string> GtkLabel::wrap_lines(const SStyle& style) {
  const std::string t = use_mnemonic ? strip_mnemonics(text) : text;
  if (!wrap) return {t};
  const int avail = (x2 - x1) - 2 * widget_text_inset(style);
  std::vector<std::string> lines;
  std::string line;
  std::size_t p = 0;
  for (;;) {
    const std::size_t b = t.find(' ', p);
    const std::string word = t.substr(p, b == std::string::npos ? std::string::npos : b - p);
    if (line.empty()) {
      line = word;  // stands alone, however wide
    } else {
      std::string candidate = line + " " + word;
      if (widget_text_width(style, candidate) <= avail) {
        line = std::move(candidate);
      } else {
        lines.push_back(line);
        line = word;
      }
    }
    if (b == std::string::npos) break;
    p = b + 1;
    if (p > t.size()) break;
  }
  lines.push_back(line);
  return lines;
}

void GtkLabel::draw() {
  if (!visible) return;
  SStyle style = resolve_style();
  if (!enabled) set_style_fg(style, disabled_color);
  const std::vector<std::string> lines = wrap_lines(style);
  const int n = static_cast<int>(lines.size());
  const int ascent = style.font ? style.font->ascent : 0;
  const int line_h = style.font ? style.font->ascent + style.font->descent + 2 : 14;
  const int inset = widget_text_inset(style);
  const int y0 = y1 + static_cast<int>((y2 - y1 - line_h * n) * yalign);
  for (int i = 0; i < n; ++i) {
    const int top = y0 + line_h * i;
    if (top + line_h > y2) break;
    const std::string& line = lines[static_cast<std::size_t>(i)];
    const int w = widget_text_width(style, line);
    int x = x1 + inset + static_cast<int>((x2 - x1 - 2 * inset - w) * xalign);
    if (x < x1 + inset) x = x1 + inset;
    if (selectable && sel_start >= 0 && sel_start < sel_end && n == 1) {
      const std::size_t start = static_cast<std::size_t>(sel_start);
      const std::string before = text.substr(0, std::min(start, text.size()));
      const std::string sel =
          text.substr(std::min(start, text.size()), static_cast<std::size_t>(sel_end - sel_start));
      const int sx = x + widget_text_width(style, before);
      const int sw = widget_text_width(style, sel);
      widget_fill(*this, pixel(selection_color), sx, top + 1, sw, std::max(line_h - 2, 0));
    }
    widget_draw_text(*this, style, x, top + ascent, line);
  }
  XFlush(display);
}
