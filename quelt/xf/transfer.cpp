// Reading back and putting back a drawable's pixels: the switch, the choice between the
// shared-memory side and the plain XGetImage / XPutImage path, and the plain path itself.
#include "quelt/xf/transfer.h"

#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace xf {

int& no_shm() {
  static int state = -1;
  return state;
}

bool shm_allowed() {
  int& state = no_shm();
  if (state < 0) {
    const char* v = std::getenv("QUELT_NO_SHM");
    state = (v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "on") == 0)) ? 1 : 0;
  }
  return state == 0;
}

bool read_back(Display* display, Drawable d, int x, int y, int w, int h, ReadBack& rb) {
  rb = ReadBack();
  rb.x = x;
  rb.y = y;
  rb.w = w;
  rb.h = h;
  if (shm_allowed() && shm_read_back(display, d, rb)) return true;
  rb.image = XGetImage(display, d, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                       AllPlanes, ZPixmap);
  if (!rb.image) return false;
  rb.buf.resize(static_cast<std::size_t>(w) * h);
  rb.out = rb.buf.data();
  return true;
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

bool put_pixels(Display* display, Drawable d, GC gc, uint32_t* pixels, int w, int h, int x,
                int y) {
  const int screen = DefaultScreen(display);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen),
                               static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                               reinterpret_cast<char*>(pixels), static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 32, 0);
  if (!image) return false;
  image->byte_order = LSBFirst;
  XPutImage(display, d, gc, image, 0, 0, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  image->data = nullptr;  // the buffer is the caller's
  XDestroyImage(image);
  return true;
}

}  // namespace xf
