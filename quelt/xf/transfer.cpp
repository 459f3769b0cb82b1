// Reading back and putting back a drawable's pixels: the switch, the choice between the
// shared-memory side and the plain path, and the plain path itself.
#include "quelt/xf/transfer.h"

#include <X11/Xutil.h>

#include <algorithm>

#include "quelt/xf/env_switch.h"
#include "quelt/xf/transfer_internal.h"

namespace xf {

int& no_shm() {
  static int state = kShmUndecided;
  return state;
}

bool shm_allowed() {
  int& state = no_shm();
  if (state == kShmUndecided) state = env_switch_set(EnvSwitch::kNoShm) ? kShmOff : kShmAllowed;
  return state == kShmAllowed;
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
  ReadStatus status;
  if (shm_allowed() && shm_read_back(display, d, ox, oy, iw, ih, rb, status)) return status;
  rb = ReadBack();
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
    rb.buf.resize(static_cast<std::size_t>(rb.w) * rb.h);
    rb.out = rb.buf.data();
  }
  return rb.out;
}

bool put_back(Display* display, Drawable d, GC gc, ReadBack& rb) {
  if (rb.shared) {
    shm_put_back(display, d, gc, rb);
    return true;
  }
  XDestroyImage(rb.image);
  rb.image = nullptr;
  return put_pixels(display, d, gc, rb.out, rb.w, rb.h, rb.x, rb.y);
}

void release_read(ReadBack& rb) {
  if (!rb.image) return;
  if (rb.shared) {  // a header over the segment, which stays
    rb.image->data = nullptr;
    rb.image->obdata = nullptr;
  }
  XDestroyImage(rb.image);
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
