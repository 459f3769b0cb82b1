// GtkButton: arming, cancelling and activating, and drawing the face, the default and
// focus frames and the fitted, centred caption.
#include "quelt/widgets/button.h"

#include <utility>

#include "quelt/xf/shapes.h"
#include "quelt/xf/text_fit.h"

GtkButton::GtkButton(Display* d, int scr, Window win, GC g, SStyle_Manager* reg, int x, int y,
                     int w, int h)
    : QueltWidgetHead("GtkButton", "Button", d, scr, win, g, reg, x, y, w, h) {}

bool GtkButton::on_button_press(int x, int y, unsigned button) {
  if (!visible || !hit(x, y) || !enabled || button != 1) return false;
  focused = true;
  pressed = true;
  return true;
}

bool GtkButton::on_button_release(int x, int y, unsigned button) {
  if (!pressed || button != 1) return false;
  pressed = false;
  if (visible && hit(x, y)) activate();  // a release outside cancels the click
  return true;
}

bool GtkButton::on_key(unsigned long keysym, const char* /*text*/) {
  if (!focused || !enabled) return false;
  if (keysym != XK_Return && keysym != XK_space) return false;
  activate();
  return true;
}

void GtkButton::activate() {
  if (response != 0) {
    clicked = true;
    last_response = response;
  }
  if (on_click) on_click();
}

void GtkButton::draw() {
  if (!visible) return;
  SStyle style = resolve_style();
  if (!enabled) set_style_fg(style, disabled_color);
  if (pressed) {
    std::swap(style.bg, style.active_bg);
    style.bg_rgb = style.active_bg_rgb;
  }
  const int w = x2 - x1;
  const int h = y2 - y1;
  widget_set_line(display, gc, 1, LineSolid);  // the frames keep what the face leaves
  xf::draw_polished_control(display, window, gc, style, x1, y1, x2, y2);
  if (is_default) {
    XSetForeground(display, gc, style.border);
    XDrawRectangle(display, window, gc, x1 + 1, y1 + 1, static_cast<unsigned>(w > 2 ? w - 2 : 0),
                   static_cast<unsigned>(h > 2 ? h - 2 : 0));
  }
  if (style.font && !text.empty()) {
    const int inset = widget_text_inset(style);
    const std::string shown = xf::fit_text(style, text, w - 2 * inset);
    if (!shown.empty()) {
      const int t = widget_text_width(style, shown);
      int x;
      if (w - t < 0) {
        x = x1 + inset;
      } else {
        const int half = (w - t) / 2;
        x = x1 + (half < inset ? inset : half);
      }
      if (x2 - inset - t >= x1 + inset && x > x2 - inset - t) x = x2 - inset - t;
      const int baseline = y1 + widget_floor_div(h + style.font->ascent - style.font->descent, 2);
      widget_draw_text(*this, style, x, baseline, shown);
    }
  }
  if (focused) {
    XSetForeground(display, gc, style.border);
    XDrawRectangle(display, window, gc, x1 + 3, y1 + 3,
                   static_cast<unsigned>(w - 6 > 0 ? w - 6 : 0),
                   static_cast<unsigned>(h - 6 > 0 ? h - 6 : 0));
  }
  XFlush(display);
}
