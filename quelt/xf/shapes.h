// Surface helpers of the widgets: each tries a card while rounded styling is active and falls
// back to plain Xlib shapes (rectangles with quarter-circle corners, outlines). Rectangles are
// given as corners, x1 <= x < x2, y1 <= y < y2. The GC's foreground may be changed, and an
// outline leaves the GC's line width at the style's border width.
#pragma once
#include <X11/Xlib.h>

#include "quelt/xf/design.h"
#include "quelt/xf/srgb.h"
#include "quelt/xf/style.h"

namespace xf {

// True when the fill was drawn as a card: hand it to the outline of the same rectangle.
bool fill_rounded_rect(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1,
                       int x2, int y2);
// after_card: the fill of this rectangle just drew a card, whose border band stands for an
// outline of width 0 or 1 (nothing is drawn then).
void draw_rounded_outline(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1,
                          int x2, int y2, bool after_card = false);
// Fill and outline in one call, as a shadowed card when possible.
void draw_polished(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1, int x2,
                   int y2);
// The same with the smaller radius of controls.
void draw_polished_control(Display* display, Drawable d, GC gc, const SStyle& style, int x1, int y1,
                           int x2, int y2);
// The background panel of a larger widget in an arbitrary colour. The caller sets the GC's
// foreground to the panel colour first; plain fills use it. True when the panel was drawn as
// a card, which is then its own frame.
bool draw_shell(Display* display, Drawable d, GC gc, const SStyle& style, Srgb color, bool polish,
                double shadow, int x1, int y1, int x2, int y2, bool style_white);

}  // namespace xf
