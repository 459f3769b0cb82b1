// Client-side images of the Win32 Xlib layer: their two layouts, and transfers to and from
// the bitmaps, unclipped and through a clip.
#include "win32_fixture.h"

#include <cstdlib>
#include <cstring>

using w32test::count_pixels;
using w32test::picture;
using w32test::pixel;

namespace {

class Win32Image : public w32test::Win32Test {};

XImage* make_image(unsigned w, unsigned h, unsigned long fill) {
  char* data = static_cast<char*>(std::malloc(w * h * 4));
  XImage* img = XCreateImage(nullptr, nullptr, 24, ZPixmap, 0, data, w, h, 32, 0);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) XPutPixel(img, x, y, fill);
  return img;
}

TEST_F(Win32Image, LayoutsOfCreatedImages) {
  XImage* wide = XCreateImage(dpy, DefaultVisual(dpy, 0), 24, ZPixmap, 0, nullptr, 7, 3, 0, 0);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->bits_per_pixel, 32);
  EXPECT_EQ(wide->bytes_per_line, 28);
  EXPECT_EQ(wide->bitmap_pad, 32);
  EXPECT_EQ(wide->bitmap_unit, 32);
  EXPECT_EQ(wide->byte_order, LSBFirst);
  EXPECT_EQ(wide->bitmap_bit_order, LSBFirst);
  EXPECT_EQ(wide->red_mask, 0xFF0000u);
  EXPECT_EQ(wide->green_mask, 0xFF00u);
  EXPECT_EQ(wide->blue_mask, 0xFFu);
  EXPECT_EQ(XPutPixel(wide, 0, 0, 1), 0);  // no data
  EXPECT_EQ(XGetPixel(wide, 0, 0), 0u);
  EXPECT_EQ(XDestroyImage(wide), 1);
  EXPECT_EQ(XDestroyImage(nullptr), 0);

  // Depth 1, width 10: two bytes per line, least significant bit first.
  char* bits = static_cast<char*>(std::calloc(2 * 2, 1));
  XImage* mono = XCreateImage(dpy, nullptr, 1, XYBitmap, 0, bits, 10, 2, 8, 0);
  EXPECT_EQ(mono->bits_per_pixel, 1);
  EXPECT_EQ(mono->bytes_per_line, 2);
  EXPECT_EQ(mono->bitmap_pad, 8);
  EXPECT_EQ(XPutPixel(mono, 9, 0, 1), 1);
  EXPECT_EQ(static_cast<unsigned char>(bits[1]), 0x02);
  EXPECT_EQ(static_cast<unsigned char>(bits[0]), 0x00);
  EXPECT_EQ(XGetPixel(mono, 9, 0), 1u);
  XPutPixel(mono, 0, 1, 0xFF00);
  EXPECT_EQ(static_cast<unsigned char>(bits[2]), 0x01);
  XPutPixel(mono, 9, 0, 0);
  EXPECT_EQ(static_cast<unsigned char>(bits[1]), 0x00);
  EXPECT_EQ(XPutPixel(mono, 10, 0, 1), 0);
  EXPECT_EQ(XPutPixel(mono, 0, -1, 1), 0);
  XDestroyImage(mono);
}

TEST_F(Win32Image, PixelsKeepTheirWordButReadWithoutTheTopByte) {
  XImage* img = make_image(3, 2, 0);
  ASSERT_EQ(XPutPixel(img, 2, 1, 0xAB123456), 1);
  uint32_t word;
  std::memcpy(&word, img->data + img->bytes_per_line + 8, 4);
  EXPECT_EQ(word, 0xAB123456u);
  EXPECT_EQ(XGetPixel(img, 2, 1), 0x123456u);
  EXPECT_EQ(XGetPixel(img, 3, 1), 0u);
  EXPECT_EQ(XGetPixel(nullptr, 0, 0), 0u);
  XDestroyImage(img);
}

TEST_F(Win32Image, GetImagePastTheEdgeReadsZeros) {
  const Pixmap p = canvas(4, 3, 0x112233);
  XImage* img = XGetImage(dpy, p, 2, -1, 4, 3, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 4);
  EXPECT_EQ(img->height, 3);
  EXPECT_EQ(img->depth, 32);
  EXPECT_EQ(img->bits_per_pixel, 32);
  EXPECT_EQ(img->bytes_per_line, 16);
  EXPECT_EQ(img->format, ZPixmap);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(XGetPixel(img, x, y), (y >= 1 && x < 2) ? 0x112233u : 0u) << x << "," << y;
  // The image is independent of its drawable.
  XFreePixmap(dpy, p);
  EXPECT_EQ(XGetPixel(img, 0, 1), 0x112233u);
  XDestroyImage(img);
}

TEST_F(Win32Image, WindowsReadBackLikePixmaps) {
  const Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 5, 5, 0, 0, 0x0A0B0C);
  XImage* img = XGetImage(dpy, w, 0, 0, 5, 5, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(XGetPixel(img, 4, 4), 0x0A0B0Cu);
  XDestroyImage(img);
}

TEST_F(Win32Image, PutImageAtANegativeDestinationWritesTheInsidePart) {
  const Pixmap p = canvas(5, 4, 0xFFFFFF);
  XImage* img = make_image(3, 3, 0x00FF00);
  XPutPixel(img, 2, 2, 0xFF0000);
  ASSERT_EQ(XPutImage(dpy, p, nullptr, img, 0, 0, -1, -1, 3, 3), 1);
  const auto rows = picture(p, 0x00FF00);
  EXPECT_EQ(rows[0], "##...");
  EXPECT_EQ(rows[1], "#....");
  EXPECT_EQ(rows[2], ".....");
  EXPECT_EQ(pixel(p, 1, 1), 0xFF0000u);
  // Source pixels outside the image come in as 0; the GC's function plays no part.
  GC gc = XCreateGC(dpy, p, 0, nullptr);
  XSetFunction(dpy, gc, GXxor);
  ASSERT_EQ(XPutImage(dpy, p, gc, img, 2, 2, 3, 2, 2, 2), 1);
  EXPECT_EQ(pixel(p, 3, 2), 0xFF0000u);
  EXPECT_EQ(pixel(p, 4, 2), 0u);
  EXPECT_EQ(pixel(p, 4, 3), 0u);
  // Refusals.
  EXPECT_EQ(XPutImage(dpy, 99, nullptr, img, 0, 0, 0, 0, 1, 1), 0);
  EXPECT_EQ(XPutImage(dpy, p, nullptr, nullptr, 0, 0, 0, 0, 1, 1), 0);
  XDestroyImage(img);
}

TEST_F(Win32Image, PutImageThroughAClipMask) {
  const Pixmap p = canvas(6, 3, 0xFFFFFF);
  const unsigned char bits[] = {0x05, 0x02, 0x00};  // "101", "010", "000"
  const Pixmap mask = XCreateBitmapFromData(dpy, 1, reinterpret_cast<const char*>(bits), 3, 3);
  GC gc = XCreateGC(dpy, p, 0, nullptr);
  XSetClipMask(dpy, gc, mask);
  XSetClipOrigin(dpy, gc, 2, 0);
  XImage* img = make_image(4, 3, 0x3366CC);
  ASSERT_EQ(XPutImage(dpy, p, gc, img, 0, 0, 1, 0, 4, 3), 1);
  const auto rows = picture(p, 0x3366CC);
  EXPECT_EQ(rows[0], "..#.#.");
  EXPECT_EQ(rows[1], "...#..");
  EXPECT_EQ(rows[2], "......");
  // Clip rectangles go the same way.
  XRectangle r{0, 2, 6, 1};
  XSetClipRectangles(dpy, gc, 0, 0, &r, 1, Unsorted);
  XPutImage(dpy, p, gc, img, 0, 0, 0, 0, 4, 3);
  EXPECT_EQ(picture(p, 0x3366CC)[2], "####..");
  EXPECT_EQ(count_pixels(p, 0x3366CC), 7);
  XDestroyImage(img);
}

}  // namespace
