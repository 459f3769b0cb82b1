// Reading back and putting back a drawable's pixels: the switch, the choice between the
// shared-memory side and the plain path, and the plain path itself.
#include "quelt/xf/transfer.h"

#include <X11/Xutil.h>

#include <algorithm>

#include "quelt/xf/env_switch.h"
#include "quelt/xf/pixel_surface.h"
#include "quelt/xf/transfer_internal.h"

namespace xf {

int& no_shm() { return env_once_state(EnvOnce::kNoShm); }

bool shm_allowed() { return env_once(EnvOnce::kNoShm) == kShmAllowed; }

PixelSurface& read_surface() {
  static PixelSurface surface;
  return surface;
}

bool clip_to_drawable(int ox, int oy, int iw, int ih, int dw, int dh, ReadBack& rb) {
  const int x0 = std::max(ox, 0);
  const int y0 = std::max(oy, 0);
  const int x1 = std::min(ox + iw, dw);
  const int y1 = std::min(oy + ih, dh);
  if (x0 >= x1 || y0 >= y1) return false;
  rb.x = x0;
  rb.y = y0;
  rb.w = x1 - x0;
  rb.h = y1 - y0;
  return true;
}

ReadStatus read_back(Display* display, Drawable d, int ox, int oy, int iw, int ih, ReadBack& rb) {
  rb = ReadBack();
  rb.display = display;
  ReadStatus status;
  if (shm_allowed() && shm_read_back(display, d, ox, oy, iw, ih, rb, status)) return status;
  rb = ReadBack();
  rb.display = display;
  Window root;
  int gx, gy;
  unsigned gw, gh, gborder, gdepth;
  if (!XGetGeometry(display, d, &root, &gx, &gy, &gw, &gh, &gborder, &gdepth))
    return ReadStatus::kNoGeometry;
  if (!clip_to_drawable(ox, oy, iw, ih, static_cast<int>(gw), static_cast<int>(gh), rb))
    return ReadStatus::kOutside;
  rb.image = XGetImage(display, d, rb.x, rb.y, static_cast<unsigned>(rb.w),
                       static_cast<unsigned>(rb.h), AllPlanes, ZPixmap);
  if (!rb.image) return ReadStatus::kUnreadable;
  return ReadStatus::kRead;
}

uint32_t* result_pixels(ReadBack& rb) {
  if (!rb.out) {
    PixelSurface& s = read_surface();
    surface_reserve(s, rb.display, rb.w, rb.h, false);
    rb.out = s.pixels;
  }
  return rb.out;
}

bool put_back(Drawable d, GC gc, ReadBack& rb) {
  release_read(rb);
  return surface_put(read_surface(), d, gc, 0, 0, rb.w, rb.h, rb.x, rb.y);
}

void release_read(ReadBack& rb) {
  // On the shared path the image is the surface's header, which stays.
  if (rb.image && !rb.shared) XDestroyImage(rb.image);
  rb.image = nullptr;
  rb.out = nullptr;
}

bool put_pixels(Display* display, Drawable d, GC gc, uint32_t* pixels, int w, int h, int x, int y) {
  return put_pixels_part(display, d, gc, pixels, w, h, 0, 0, w, h, x, y);
}

bool put_pixels_part(Display* display, Drawable d, GC gc, uint32_t* pixels, int image_w,
                     int image_h, int sx, int sy, int w, int h, int x, int y) {
  const int screen = DefaultScreen(display);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen),
                               static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                               reinterpret_cast<char*>(pixels), static_cast<unsigned>(image_w),
                               static_cast<unsigned>(image_h), 32, 0);
  if (!image) return false;
  image->byte_order = LSBFirst;
  XPutImage(display, d, gc, image, sx, sy, x, y, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  image->data = nullptr;  // the buffer is the caller's
  XDestroyImage(image);
  return true;
}

}  // namespace xf
