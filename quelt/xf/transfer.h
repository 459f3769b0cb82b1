// The read-back and put-back of the window pixels under a card: through a shared-memory
// segment where the X server offers MIT-SHM on this machine, else plainly with XGetGeometry,
// XGetImage and XPutImage. Both give the same pixels; QUELT_NO_SHM=1 (or on) keeps to the
// plain path.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>

namespace xf {

// The part of an image that lies inside a drawable, read back for compositing.
struct ReadBack {
  Display* display = nullptr;
  XImage* image = nullptr;  // the drawable's pixels there
  uint32_t* out = nullptr;  // the result to put back, 0x00RRGGBB, w per row (result_pixels)
  bool shared = false;      // image and out are the transfers' surface in its segment
  int x = 0;                // the rectangle, in the drawable
  int y = 0;
  int w = 0;
  int h = 0;
};

enum class ReadStatus {
  kRead,        // rb holds the pixels
  kOutside,     // no part of the image lies inside the drawable
  kUnreadable,  // the drawable cannot be read there (not viewable, partly off the screen)
  kNoGeometry,  // the drawable's size cannot be had
};

// Reads back the part of the iw x ih image placed at (ox, oy) that lies inside d. The result
// may be written over the pixels of rb.image as they are read.
ReadStatus read_back(Display* display, Drawable d, int ox, int oy, int iw, int ih, ReadBack& rb);
// Where the result to put back is written: rb.out, the transfers' pixel surface, taken on the
// plain path at the first call (a read that is only copied from needs none).
uint32_t* result_pixels(ReadBack& rb);
// Puts rb.out back at (rb.x, rb.y) on rb.display and releases rb.image; false when no image
// could be made.
bool put_back(Drawable d, GC gc, ReadBack& rb);
// Puts a w x h buffer of 0x00RRGGBB pixels at (x, y) with XPutImage.
bool put_pixels(Display* display, Drawable d, GC gc, uint32_t* pixels, int w, int h, int x, int y);
// Puts the w x h part at (sx, sy) of an image_w x image_h buffer of such pixels at (x, y).
bool put_pixels_part(Display* display, Drawable d, GC gc, uint32_t* pixels, int image_w,
                     int image_h, int sx, int sy, int w, int h, int x, int y);
// Releases rb.image without putting anything back.
void release_read(ReadBack& rb);
// The image at (ox, oy) clipped to a drawable of dw x dh, into rb's rectangle; false when
// nothing is left.
bool clip_to_drawable(int ox, int oy, int iw, int ih, int dw, int dh, ReadBack& rb);

}  // namespace xf
