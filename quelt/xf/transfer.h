// The read-back and put-back of the window pixels under a card: through a shared-memory
// segment where the X server offers MIT-SHM on this machine, else plainly with XGetImage and
// XPutImage. Both give the same pixels; QUELT_NO_SHM=1 (or on) keeps to the plain path.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace xf {

// One rectangle of a drawable, read back for compositing.
struct ReadBack {
  XImage* image = nullptr;     // the drawable's pixels
  uint32_t* out = nullptr;     // the result to put back, 0x00RRGGBB, w per row
  std::vector<uint32_t> buf;   // out's storage on the plain path
  bool shared = false;         // image and out are the segment itself (rows of w words)
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// Reads the w x h rectangle at (x, y) of d; false (with nothing to release) when the drawable
// cannot be read there. The result may be written over the pixels of rb.image as it is read.
bool read_back(Display* display, Drawable d, int x, int y, int w, int h, ReadBack& rb);
// Puts rb.out back at (rb.x, rb.y) and releases rb.image; false when no image could be made.
bool put_back(Display* display, Drawable d, GC gc, ReadBack& rb);
// Puts a w x h buffer of 0x00RRGGBB pixels at (x, y) with XPutImage.
bool put_pixels(Display* display, Drawable d, GC gc, uint32_t* pixels, int w, int h, int x, int y);

// Tri-state switch: -1 not yet decided, 0 shared memory allowed, 1 plain transfers only.
int& no_shm();
bool shm_allowed();

// The shared-memory side, one source per platform: where the X library has no MIT-SHM every
// call answers false and the plain path does the work.
bool shm_read_back(Display* display, Drawable d, ReadBack& rb);
void shm_put_back(Display* display, Drawable d, GC gc, ReadBack& rb);
// Whether display has an attached segment that the transfers use.
bool shm_attached(Display* display);

}  // namespace xf
