// Shared by the tests of the Win32 Xlib layer: a fresh display per test (so ids start again
// at the root's 1), and pixel reads straight from the drawables' bitmaps.
#pragma once

#include <gtest/gtest.h>

#include "x11_win32/internal.h"

#include <vector>

namespace w32test {

// The pixel (x, y) of a drawable's bitmap, or 0xDEADBEEF outside it.
inline uint32_t pixel(XID id, int x, int y) {
  Lock lock(g_mu);
  GdiFlush();
  const DrawableImpl* d = find_drawable(id);
  if (!d || !d->bits || !d->contains(x, y)) return 0xDEADBEEFu;
  return d->row(y)[x];
}

// The rows of a drawable's bitmap as text, one character per pixel: '#' where the pixel
// equals `on`, '.' otherwise; compact and readable in a failure message.
inline std::vector<std::string> picture(XID id, uint32_t on) {
  Lock lock(g_mu);
  GdiFlush();
  std::vector<std::string> rows;
  const DrawableImpl* d = find_drawable(id);
  for (int y = 0; d && d->bits && y < d->height; ++y) {
    std::string row;
    for (int x = 0; x < d->width; ++x) row += d->row(y)[x] == on ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// Number of pixels equal to `value`.
inline int count_pixels(XID id, uint32_t value) {
  int n = 0;
  for (const std::string& row : picture(id, value))
    for (char c : row) n += c == '#';
  return n;
}

class Win32Test : public testing::Test {
 protected:
  void SetUp() override {
    XCloseDisplay(g_display);
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
  }
  void TearDown() override { XCloseDisplay(dpy); }

  // A 32-bit pixmap filled with `fill`.
  Pixmap canvas(unsigned w, unsigned h, unsigned long fill = 0xFFFFFF) {
    Pixmap p = XCreatePixmap(dpy, 1, w, h, 32);
    GC gc = XCreateGC(dpy, p, 0, nullptr);
    XSetForeground(dpy, gc, fill);
    XFillRectangle(dpy, p, gc, 0, 0, w, h);
    XFreeGC(dpy, gc);
    return p;
  }

  Display* dpy = nullptr;
};

}  // namespace w32test
