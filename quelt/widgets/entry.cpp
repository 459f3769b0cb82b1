// GtkEntry: caret positions in pixels, scrolling that keeps the caret visible, filtered
// text replacement, caret placement by mouse, the editing rules, and drawing.
#include "quelt/widgets/entry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "quelt/xf/design.h"
#include "quelt/xf/shapes.h"

GtkEntry::GtkEntry()
    : QueltWidgetHead("GtkEntry", "Sample text"), cursor(static_cast<int>(text.size())),
      anchor(static_cast<int>(text.size())),
      bg_color(widget_theme_color(&QueltTheme::bg, {255, 255, 255})),
      disabled_bg_color(widget_theme_color(&QueltTheme::surface, {235, 235, 235})),
      focus_color(widget_theme_color(&QueltTheme::accent, {60, 120, 200})),
      selection_color(widget_theme_color(&QueltTheme::selection, {180, 205, 245})),
      placeholder_color(widget_theme_color(&QueltTheme::muted, {150, 150, 150})),
      disabled_color(widget_theme_color(&QueltTheme::muted, {140, 140, 140})),
      caret_color(widget_theme_color(&QueltTheme::fg, {20, 20, 20})) {}

int GtkEntry::inset() {
  if (!xf::rounded_active()) return 8;
  return static_cast<int>(std::lround(xf::radius_base(0) * xf::design_ref().text_inset_scale));
}

int GtkEntry::char_x(int i) {
  if (i <= 0) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(i), text.size());
  return widget_text_width(resolve_style(), text.substr(0, n));
}

int GtkEntry::text_x() {
  const int e = inset();
  int x = x1 + e;
  if (align > 0 && !text.empty()) {
    const int slack = (x2 - x1) - 2 * e - char_x(static_cast<int>(text.size()));
    if (slack > 0) x += align >= 2 ? slack : slack / 2;
  }
  return x;
}

int GtkEntry::ensure_cursor_visible() {
  const int c = char_x(cursor);
  const int usable = (x2 - x1) - 2 * inset();
  if (c - scroll > usable) scroll = c - usable;
  if (c < scroll) scroll = c;
  if (scroll < 0) scroll = 0;
  return scroll;
}

// Applies digits_only and case_mode to one byte; false when the byte is dropped.
bool GtkEntry::filter_byte(char& c) const {
  if (digits_only && (c < '0' || c > '9')) return false;
  if (case_mode == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (case_mode == 2 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return true;
}

void GtkEntry::set_text(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (filter_byte(c)) out.push_back(c);
  }
  if (max_length > 0 && out.size() > static_cast<std::size_t>(max_length)) {
    out.resize(static_cast<std::size_t>(max_length));
  }
  text = std::move(out);
  cursor = anchor = static_cast<int>(text.size());
  scroll = 0;
  ensure_cursor_visible();
}

int GtkEntry::index_at(int x) {
  const int a = x + scroll - text_x();
  int best = 0;
  int best_d = std::abs(a);
  const int n = static_cast<int>(text.size());
  for (int i = 1; i <= n; ++i) {
    const int d = std::abs(char_x(i) - a);
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

bool GtkEntry::on_button_press(int x, int y, unsigned button) {
  if (!visible || !hit(x, y) || !enabled || button != 1) return false;
  focused = true;
  caret_visible = true;
  cursor = anchor = index_at(x);
  if (select_on_click) {
    anchor = 0;
    cursor = static_cast<int>(text.size());
  }
  dragging = true;
  ensure_cursor_visible();
  return true;
}

bool GtkEntry::on_motion(int x, int /*y*/) {
  if (!dragging) return false;
  cursor = index_at(x);
  ensure_cursor_visible();
  return true;
}

bool GtkEntry::on_button_release(int /*x*/, int /*y*/, unsigned button) {
  if (button != 1 || !dragging) return false;
  dragging = false;
  return true;
}

void GtkEntry::delete_selection() {
  const int lo = std::min(cursor, anchor);
  const int hi = std::max(cursor, anchor);
  text.erase(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
  cursor = anchor = lo;
}

void GtkEntry::finish_edit() {
  anchor = cursor;
  ensure_cursor_visible();
  if (on_change) on_change();
}

bool GtkEntry::on_key(unsigned long keysym, const char* key_text) {
  if (!focused || !enabled) return false;
  caret_visible = true;
  const bool has_sel = anchor != cursor;
  const int lo = std::min(cursor, anchor);
  const int hi = std::max(cursor, anchor);
  const int len = static_cast<int>(text.size());
  switch (keysym) {
    case XK_Return:
    case XK_KP_Enter:
      if (on_activate) on_activate();
      return true;
    case XK_Left:
      cursor = has_sel ? lo : std::max(cursor - 1, 0);
      anchor = cursor;
      ensure_cursor_visible();
      return true;
    case XK_Right:
      cursor = has_sel ? hi : std::min(cursor + 1, len);
      anchor = cursor;
      ensure_cursor_visible();
      return true;
    case XK_Home:
      cursor = anchor = 0;
      ensure_cursor_visible();
      return true;
    case XK_End:
      cursor = anchor = len;
      ensure_cursor_visible();
      return true;
    default: break;
  }
  if (!editable) return false;
  if (keysym == XK_BackSpace || keysym == XK_Delete) {
    if (has_sel) {
      delete_selection();
      finish_edit();
    } else if (keysym == XK_BackSpace && cursor > 0) {
      text.erase(static_cast<std::size_t>(cursor - 1), 1);
      --cursor;
      finish_edit();
    } else if (keysym == XK_Delete && cursor < len) {
      text.erase(static_cast<std::size_t>(cursor), 1);
      finish_edit();
    }
    return true;
  }
  if (!key_text || key_text[0] < 0x20 || key_text[0] > 0x7e) return false;
  if (has_sel) delete_selection();
  for (const char* p = key_text; *p; ++p) {
    if (max_length > 0 && text.size() >= static_cast<std::size_t>(max_length)) break;
    char c = *p;
    if (c < 0x20 || c > 0x7e || !filter_byte(c)) continue;
    text.insert(static_cast<std::size_t>(cursor), 1, c);
    ++cursor;
  }
  finish_edit();
  return true;
}

void GtkEntry::draw() {
  if (!visible) return;
  const SStyle style = resolve_style();
  SStyle box = style;
  const Srgb fill = enabled ? bg_color : disabled_bg_color;
  box.bg = pixel(fill);
  box.bg_rgb = fill;
  box.has_rgb = true;
  const bool card = xf::fill_rounded_rect(display, window, gc, box, x1, y1, x2, y2);
  if (focused) {
    SStyle frame = style;
    frame.border = pixel(focus_color);
    frame.border_rgb = focus_color;
    frame.has_rgb = true;
    frame.border_width = 2;
    xf::draw_rounded_outline(display, window, gc, frame, x1, y1, x2, y2, card);
  } else {
    xf::draw_rounded_outline(display, window, gc, style, x1, y1, x2, y2, card);
  }
  const int origin = text_x();
  auto pos_x = [&](int i) { return origin + char_x(i) - scroll; };
  if (anchor != cursor && (focused || !hide_selection)) {
    const int lx = pos_x(std::min(cursor, anchor));
    const int rx = pos_x(std::max(cursor, anchor));
    XSetForeground(display, gc, pixel(selection_color));
    XFillRectangle(display, window, gc, lx, y1 + 4, static_cast<unsigned>(std::max(rx - lx, 0)),
                   static_cast<unsigned>(std::max(y2 - y1 - 8, 0)));
  }
  const int baseline =
      style.font ? y1 + ((y2 - y1) + style.font->ascent - style.font->descent) / 2 : 0;
  if (!text.empty()) {
    SStyle text_style = style;
    if (!enabled) set_style_fg(text_style, disabled_color);
    const bool hide = masked && !reveal;
    const int n = static_cast<int>(text.size());
    for (int i = 0; i < n; ++i) {
      const int left = pos_x(i);
      const int right = left + (char_x(i + 1) - char_x(i));
      if (right <= x1 + 3 || left >= x2 - 3) continue;
      const char glyph = hide ? '*' : text[static_cast<std::size_t>(i)];
      widget_draw_text(*this, text_style, left, baseline, std::string(1, glyph));
    }
  } else if (style.font && !placeholder.empty()) {
    SStyle placeholder_style = style;
    set_style_fg(placeholder_style, placeholder_color);
    widget_draw_text(*this, placeholder_style, origin, baseline, placeholder);
  }
  if (focused && enabled && caret_visible) {
    const int cx = pos_x(cursor);
    XSetForeground(display, gc, pixel(caret_color));
    XDrawLine(display, window, gc, cx, y1 + 5, cx, y2 - 5);
  }
  XFlush(display);
}
