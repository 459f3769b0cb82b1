// Client-side images: 32-bit (one 0x00RRGGBB word per pixel) and 1-bit (LSB first) layouts,
// and their transfer to and from the drawables' bitmaps. Unclipped puts are plain pixel
// copies; a clipping GC sends the pixels through a temporary bitmap and BitBlt.
#include "x11_win32/internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool inside(const XImage* image, int x, int y) {
  return image && image->data && x >= 0 && y >= 0 && x < image->width && y < image->height;
}

unsigned long read_pixel(const XImage* image, int x, int y) {
  if (!inside(image, x, y)) return 0;
  const auto* row = reinterpret_cast<const unsigned char*>(image->data) +
                    static_cast<size_t>(y) * image->bytes_per_line;
  if (image->bits_per_pixel == 1) return (row[x / 8] >> (x % 8)) & 1u;
  uint32_t word;
  std::memcpy(&word, row + 4 * static_cast<size_t>(x), 4);
  return word & 0xFFFFFFu;
}

void set_masks(XImage* image) {
  image->red_mask = 0xFF0000;
  image->green_mask = 0xFF00;
  image->blue_mask = 0xFF;
}

// The part [*from, *to) of the span [start, start + n) that lies in [0, limit), as offsets
// into the span; empty when nothing does.
void clip_span(long long start, unsigned n, int limit, long long* from, long long* to) {
  *from = std::max(0LL, -start);
  *to = std::min(static_cast<long long>(n), static_cast<long long>(limit) - start);
  if (*to < *from) *to = *from;
}

// Copies the image's w x h block at (src_x, src_y) into d at (dst_x, dst_y), skipping what
// falls outside d; image pixels outside the image come in as 0.
void copy_pixels(DrawableImpl& d, const XImage* image, int src_x, int src_y, int dst_x, int dst_y,
                 unsigned w, unsigned h) {
  GdiFlush();
  long long i0, i1, j0, j1;
  clip_span(dst_y, h, d.height, &i0, &i1);
  clip_span(dst_x, w, d.width, &j0, &j1);
  for (long long i = i0; i < i1; ++i) {
    uint32_t* row = d.row(static_cast<int>(dst_y + i));
    for (long long j = j0; j < j1; ++j)
      row[dst_x + j] = static_cast<uint32_t>(
          read_pixel(image, static_cast<int>(src_x + j), static_cast<int>(src_y + i)));
  }
}

}  // namespace

XImage* XCreateImage(Display*, Visual*, unsigned int depth, int format, int offset, char* data,
                     unsigned int width, unsigned int height, int bitmap_pad, int bytes_per_line) {
  auto* image = static_cast<XImage*>(std::calloc(1, sizeof(XImage)));
  if (!image) return nullptr;
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->xoffset = offset;
  image->format = format;
  image->data = data;
  image->depth = static_cast<int>(depth);
  image->byte_order = LSBFirst;
  image->bitmap_bit_order = LSBFirst;
  image->bitmap_unit = 32;
  image->bitmap_pad = bitmap_pad ? bitmap_pad : 32;
  if (depth <= 1) {
    image->bits_per_pixel = 1;
    image->bytes_per_line = bytes_per_line ? bytes_per_line : static_cast<int>((width + 7) / 8);
  } else {
    image->bits_per_pixel = 32;
    image->bytes_per_line = bytes_per_line ? bytes_per_line : static_cast<int>(width * 4);
  }
  set_masks(image);
  return image;
}

int XDestroyImage(XImage* image) {
  if (!image) return 0;
  std::free(image->data);
  std::free(image);
  return 1;
}

unsigned long XGetPixel(XImage* image, int x, int y) { return read_pixel(image, x, y); }

int XPutPixel(XImage* image, int x, int y, unsigned long pixel) {
  if (!inside(image, x, y)) return 0;
  auto* row = reinterpret_cast<unsigned char*>(image->data) +
              static_cast<size_t>(y) * image->bytes_per_line;
  if (image->bits_per_pixel == 1) {
    const unsigned char bit = static_cast<unsigned char>(1u << (x % 8));
    if (pixel)
      row[x / 8] |= bit;
    else
      row[x / 8] &= static_cast<unsigned char>(~bit);
  } else {
    const uint32_t word = static_cast<uint32_t>(pixel);
    std::memcpy(row + 4 * static_cast<size_t>(x), &word, 4);
  }
  return 1;
}

int XPutImage(Display*, Drawable drawable, GC gc, XImage* image, int src_x, int src_y, int dst_x,
              int dst_y, unsigned int width, unsigned int height) {
  Lock lock(g_mu);
  DrawableImpl* d = find_drawable(drawable);
  if (!d || !d->bits || !image || !image->data) return 0;
  GC g = resolve_gc(gc);
  if (!g || !gc_clips(*g)) {
    copy_pixels(*d, image, src_x, src_y, dst_x, dst_y, width, height);
    return 1;
  }
  DrawableImpl temp;
  if (!make_dib(temp, width, height)) return 0;
  copy_pixels(temp, image, src_x, src_y, 0, 0, width, height);
  {
    Applied applied(*d, *g, Paint::lines);
    BitBlt(applied.dc(), dst_x, dst_y, static_cast<int>(width), static_cast<int>(height), temp.hdc,
           0, 0, SRCCOPY);
  }
  release_bitmap(temp);
  return 1;
}

XImage* XGetImage(Display*, Drawable drawable, int x, int y, unsigned int width,
                  unsigned int height, unsigned long, int format) {
  Lock lock(g_mu);
  const DrawableImpl* d = find_drawable(drawable);
  // Larger than any drawable, and width x height x 4 must not overflow.
  if (!d || !d->bits || width > kMaxSize || height > kMaxSize) return nullptr;
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  char* data = static_cast<char*>(std::malloc(bytes ? bytes : 1));
  if (!data) return nullptr;
  XImage* image = XCreateImage(nullptr, nullptr, 32, format, 0, data, width, height, 32,
                               static_cast<int>(width * 4));
  if (!image) {
    std::free(data);
    return nullptr;
  }
  GdiFlush();
  // Zeros outside the drawable, then one copy per row of the part inside it.
  std::memset(data, 0, bytes);
  long long i0, i1, j0, j1;
  clip_span(y, height, d->height, &i0, &i1);
  clip_span(x, width, d->width, &j0, &j1);
  auto* out = reinterpret_cast<uint32_t*>(data);
  for (long long i = i0; i < i1 && j1 > j0; ++i)
    std::memcpy(out + static_cast<size_t>(i) * width + j0, d->row(static_cast<int>(y + i)) + x + j0,
                static_cast<size_t>(j1 - j0) * sizeof(uint32_t));
  return image;
}
