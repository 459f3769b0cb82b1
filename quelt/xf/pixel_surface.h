// A pixel surface: a block of 0x00RRGGBB pixels put into drawables, held in a shared-memory
// segment where the X server can attach one (MIT-SHM, unless QUELT_NO_SHM), else in client
// memory put with XPutImage. The card transfers keep one for their results, the frame mirror
// one for its copy of the window.
#pragma once
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace xf {

struct ShmSegment;  // the shared-memory side's record of one attached segment

struct PixelSurface {
  Display* display = nullptr;  // whose drawables the pixels are put into
  uint32_t* pixels = nullptr;  // w x h, rows of w words: the segment's or own's
  int w = 0;
  int h = 0;
  bool shared = false;  // pixels lie in segment
  bool fresh = true;    // the last reserve gave new storage or a new size: the values are unknown
  ShmSegment* segment = nullptr;    // kept while the pixels are in client memory, for the next use
  XImage* image = nullptr;          // a header over the segment while shared
  unsigned long last_put = 0;       // the request that put from the segment last
  std::unique_ptr<uint32_t[]> own;  // client memory, left unwritten until used
  std::size_t own_size = 0;
};

// Makes s hold w x h pixels for display: in a segment when allow_shared and the switch and
// the server allow one, else in client memory. Earlier pixels are kept where the storage and
// the size stay; s.fresh tells when they do not.
void surface_reserve(PixelSurface& s, Display* display, int w, int h, bool allow_shared);
// Waits until the server has read every put from s: the pixels may then be written.
void surface_settle(PixelSurface& s);
// Puts the w x h part at (sx, sy) of s at (x, y) in d, without waiting; false when no image
// could be made.
bool surface_put(PixelSurface& s, Drawable d, GC gc, int sx, int sy, int w, int h, int x, int y);
// Lets go of s's segment and memory; s is then as new.
void surface_release(PixelSurface& s);

}  // namespace xf
