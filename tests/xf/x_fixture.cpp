// Display, window and pixel helpers shared by the rendering-core tests.
#include "tests/xf/x_fixture.h"

namespace xft {

Display* open_display() {
  Display* d = XOpenDisplay(nullptr);
  EXPECT_NE(d, nullptr) << "cannot open the test display";
  return d;
}

void wait_viewable(Display* d, Window w) {
  for (int i = 0; i < 500; ++i) {
    XWindowAttributes a;
    XSync(d, False);
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return;
    XEvent ev;
    while (XPending(d)) XNextEvent(d, &ev);
  }
  ADD_FAILURE() << "window did not become viewable";
}

Window make_window(Display* d, int w, int h, bool map, int x, int y) {
  const int s = DefaultScreen(d);
  Window win = XCreateSimpleWindow(d, RootWindow(d, s), x, y, static_cast<unsigned>(w),
                                   static_cast<unsigned>(h), 0, BlackPixel(d, s), BlackPixel(d, s));
  if (map) {
    XMapWindow(d, win);
    wait_viewable(d, win);
  }
  XSync(d, False);
  return win;
}

void put_pixels(Display* d, Drawable dr, int x, int y, int w, int h,
                const std::vector<uint32_t>& px) {
  const int s = DefaultScreen(d);
  std::vector<uint32_t> copy(px);
  XImage* img = XCreateImage(d, DefaultVisual(d, s), static_cast<unsigned>(DefaultDepth(d, s)),
                             ZPixmap, 0, reinterpret_cast<char*>(copy.data()),
                             static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  ASSERT_NE(img, nullptr);
  img->byte_order = LSBFirst;
  XPutImage(d, dr, DefaultGC(d, s), img, 0, 0, x, y, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  img->data = nullptr;
  XDestroyImage(img);
  XSync(d, False);
}

std::vector<uint32_t> get_pixels(Display* d, Drawable dr, int x, int y, int w, int h) {
  XSync(d, False);
  std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0xDEADBEEF);
  XImage* img = XGetImage(d, dr, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          AllPlanes, ZPixmap);
  EXPECT_NE(img, nullptr);
  if (!img) return out;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      out[static_cast<size_t>(j) * w + i] = static_cast<uint32_t>(XGetPixel(img, i, j)) & 0xFFFFFF;
    }
  }
  XDestroyImage(img);
  return out;
}

uint32_t get_pixel(Display* d, Drawable dr, int x, int y) {
  return get_pixels(d, dr, x, y, 1, 1)[0];
}

void fill(Display* d, Drawable dr, uint32_t pixel, int x, int y, int w, int h) {
  GC gc = XCreateGC(d, dr, 0, nullptr);
  XSetForeground(d, gc, pixel);
  XFillRectangle(d, dr, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XFreeGC(d, gc);
  XSync(d, False);
}

std::vector<uint32_t> pattern(int w, int h, uint32_t seed) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  uint32_t v = seed * 2654435761u + 12345u;
  for (auto& p : px) {
    v = v * 1664525u + 1013904223u;
    p = (v >> 8) & 0xFFFFFF;
  }
  return px;
}

Display* DisplayTest::d_ = nullptr;

void DisplayTest::SetUpTestSuite() { d_ = open_display(); }

void DisplayTest::TearDownTestSuite() {
  if (d_) {
    release_cached_fonts(d_);
    XCloseDisplay(d_);
  }
  d_ = nullptr;
}
}  // namespace xft
