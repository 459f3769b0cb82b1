// The frame mirror: while a frame is drawn into a window, the client's own copy of the pixels
// the frame has put there, so that a card is composited over what lies under it without
// reading the window back, and every frame composes over what a freshly cleared window shows.
#pragma once
#include <X11/Xlib.h>

#include "quelt/xf/card.h"

namespace xf {

// Starts a frame over the w x h area at the top-left of window d, whose background is the
// pixel `background` (of a TrueColor visual, 0x00RRGGBB): until end_frame, the frame's cards in d
// take their under pixels from the mirror, where the area is taken to show the background except
// what the frame has drawn.
void begin_frame(Display* display, Drawable d, int w, int h, unsigned long background);
void end_frame();

// Tells the frame that x1 <= x < x2, y1 <= y < y2 of d was drawn by other means (text,
// lines, fills): a card over it reads it back first. Nothing outside a frame.
void frame_touch(Drawable d, int x1, int y1, int x2, int y2);
// Whether a frame is being drawn into d.
bool frame_active(Drawable d);

enum class FrameCard {
  kDrawn,       // the card is in the window and in the mirror
  kFailed,      // the window cannot be drawn into: the caller draws a plain shape
  kNotInFrame,  // no frame covers the card: the caller composites it as outside frames
};
// Draws the card whose image has its top-left corner at (ox, oy) into d through the mirror.
FrameCard frame_card(Display* display, Drawable d, GC gc, const CachedCard& card, int ox, int oy);

}  // namespace xf
