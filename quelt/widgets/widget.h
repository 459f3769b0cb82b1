// What every Quelt widget shares: the head of fields each class begins with, the
// constructor contract, the rule of the shared GC, style resolution, the rounded hit test,
// measuring and drawing text, fills and boxes told to a frame, the text inset of labels and
// buttons, and theme colours.
#pragma once
#include <X11/Xlib.h>
#include <X11/keysym.h>  // the XK_* keysyms the widgets react to

#include <string>

#include "quelt/runtime/themes.h"
#include "quelt/xf/srgb.h"
#include "quelt/xf/style.h"

// The GC rule. All widgets of a window draw with its one GC, and every draw finds it as the
// last one left it. Foreground and font: set by each draw before each use. Line width and
// line style: set by whoever strokes, never restored for the next widget. A widget that
// strokes sets them first with widget_set_line (the button and the graph to 1 pixel solid,
// the list view to its style's border width); draw_rounded_outline sets the style's border
// width, solid, and leaves it; the graph's 2-pixel lines and dashes go back to 1 pixel solid
// for its own next strokes. A stroke with no setting of its own just before it takes what
// the previous one left (the button's default and focus frames, the entry's caret). Clip:
// none between draws; the graph clips its series to the plot and sets the clip back to none
// (XSetClipMask None) before anything else draws.

// The head of fields, in the order every widget class begins with. The classes derive from
// it; nothing calls a widget through this type.
struct QueltWidgetHead {
  Display* display = nullptr;
  int screen = 0;
  Window window = 0;
  GC gc = nullptr;  // shared: see the GC rule above
  SStyle_Manager* styles = nullptr;
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;  // x + w
  int y2 = 0;  // y + h
  std::string class_name;
  std::string text;
  std::string style_name;  // empty: the registry's default style
  bool visible = true;
  bool enabled = true;
  bool focused = false;

  // Head defaults only; the creator assigns display, styles and the rectangle (GtkEntry).
  QueltWidgetHead(const char* cls, const char* default_text);
  // The constructor contract shared by GtkLabel, GtkButton, TListView and XGraph.
  QueltWidgetHead(const char* cls, const char* default_text, Display* display, int screen,
                  Window window, GC gc, SStyle_Manager* styles, int x, int y, int w, int h);

  int width() const { return x2 - x1; }
  int height() const { return y2 - y1; }

  // A fresh copy of the style named style_name (the empty style without a registry).
  SStyle resolve_style() const;
  // Inside the rectangle (edges inclusive) and, while rounded styling is active, not in a
  // rounded corner's cut-off.
  bool hit(int x, int y) const;
  // A pixel for the colour, allocated through the colour cache on the registry's display.
  unsigned long pixel(Srgb c) const;
  // Overrides the text colour of a style copy: pixel and triple together.
  void set_style_fg(SStyle& style, Srgb c) const;
};

// Width of s with the style's font; 8 pixels per byte without one.
int widget_text_width(const SStyle& style, const std::string& s);
// Draws s with its baseline at y in the style's font and fg pixel, into the widget's window
// with its GC; nothing without a font or for an empty string.
void widget_draw_text(const QueltWidgetHead& widget, const SStyle& style, int x, int y,
                      const std::string& s);
// Fills the w x h rectangle at (x, y) with the pixel and tells a frame being drawn into the
// widget's window (xf::frame_touch) that it holds what the widget drew.
void widget_fill(const QueltWidgetHead& widget, unsigned long pixel, int x, int y, int w, int h);
// Tells such a frame that the widget's box, widened by `margin` on every side, holds what the
// widget drew.
void widget_touch_frame(const QueltWidgetHead& widget, int margin);
// Draws a widget where a frame may be drawn: its box, widened by its painted_margin(), is then
// told to the frame, unless the widget is hidden or paints no box of its own (a margin below 0).
template <class Widget>
void widget_draw_in_frame(Widget* widget) {
  if (!widget) return;
  widget->draw();
  if (!widget->visible) return;
  const int margin = widget->painted_margin();
  if (margin >= 0) widget_touch_frame(*widget, margin);
}
// Room kept free on both sides of label and button text.
int widget_text_inset(const SStyle& style);
// Sets the GC's line width and line style (LineSolid, LineOnOffDash), as the GC rule asks.
void widget_set_line(Display* display, GC gc, int width, int line_style);
// Floor division (the C++ operator truncates toward zero).
int widget_floor_div(int a, int b);
// A colour of the active theme, or the fallback while no theme is active.
Srgb widget_theme_color(QueltRgb QueltTheme::*field, Srgb fallback);
