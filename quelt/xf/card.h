// Cards: anti-aliased rounded rectangles with a vertical gradient, a soft border band and a
// blurred drop shadow, rasterised in software, cached by their parameters and composited
// over the pixels already in the drawable.
#pragma once
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "quelt/xf/srgb.h"

namespace xf {

// The full description of one card image.
struct CardSpec {
  int w = 0;             // card width in pixels
  int h = 0;             // card height in pixels
  int radius = 0;        // corner radius, already limited to half the smaller side
  int border_band = 1;   // depth over which the fill blends into border_color at the edge
  int shadow_dy = 6;     // downward offset of the shadow
  int shadow_blur = 16;  // blur distance of the shadow
  double shadow = 0.0;   // shadow opacity; 0 or less means no shadow
  Srgb top;              // fill colour of the top row
  Srgb bottom;           // fill colour of the bottom row
  Srgb border_color;     // colour of the border band
  Srgb backdrop;         // assumed behind the card when the window cannot be read back
};

// Equal when every field is (0.0 and -0.0 shadows alike): the card cache's key.
bool operator==(const CardSpec& a, const CardSpec& b);

// FNV-1a constants, one whole field per round.
struct CardSpecHash {
  std::size_t operator()(const CardSpec& s) const;
};

struct CachedCard {
  std::vector<uint32_t> pixels;  // ARGB (straight alpha), row after row
  int w = 0;                     // image width = card width + 2 * pad
  int h = 0;                     // image height = card height + 2 * pad
  int pad = 0;                   // margin around the card inside the image
  int ink_x = 0;                 // the smallest rectangle of the image holding every pixel
  int ink_y = 0;                 // that is not fully transparent; ink_w 0 when there is none
  int ink_w = 0;
  int ink_h = 0;
};

// Sets card.ink_* from card.pixels.
void find_card_ink(CachedCard& card);

using CardCache = std::unordered_map<CardSpec, CachedCard, CardSpecHash>;
// Process-wide; emptied whole when a miss finds more than kCardCacheLimit entries.
CardCache& card_cache();
constexpr std::size_t kCardCacheLimit = 1024;

// The spec draw_card draws for a box of w x h: the radius limited to half the smaller side,
// the band, shadow offset and blur from the design record, the shadow times its strength, and
// the design record's backdrop when `backdrop` is null.
CardSpec make_card_spec(int w, int h, int radius, Srgb top, Srgb bottom, Srgb border_color,
                        double shadow, const Srgb* backdrop);

// Margin around the card inside its image: room for the shadow, or 2 pixels without one.
int card_pad(const CardSpec& spec);

// The opaque image (0x00RRGGBB) of the card over spec.backdrop.
std::vector<uint32_t> render_card(const CardSpec& spec, int& width, int& height);
// The ARGB image of the card and its shadow over nothing.
std::vector<uint32_t> render_card_rgba(const CardSpec& spec, int& width, int& height);

// Composites the w x h part of `card` whose top-left is at image position (ix, iy) over the
// read-back pixels `under` (same size) into out (0x00RRGGBB, w per row). out may be under's
// own data when its rows are w 32-bit words: each pixel is read before it is written.
void composite_card(const CachedCard& card, int ix, int iy, const XImage* under, uint32_t* out,
                    int w, int h);
// The same over rows of 32-bit little-endian pixels `under_stride` bytes apart, into rows
// `out_stride` words apart; out may be under itself.
void blend_card_rows(const CachedCard& card, int ix, int iy, const char* under,
                     std::size_t under_stride, uint32_t* out, std::size_t out_stride, int w, int h);

// Draws a card covering x1 <= x < x2, y1 <= y < y2 with its shadow around it. backdrop may
// be null (the design record's is used). False when the caller should draw a plain shape.
bool draw_card(Display* display, Drawable d, GC gc, int x1, int y1, int x2, int y2, int radius,
               Srgb top, Srgb bottom, Srgb border_color, double shadow, const Srgb* backdrop);

}  // namespace xf
