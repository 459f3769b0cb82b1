// Cards: their description as the cache key and its hash, the process-wide card cache, the
// compositing over read-back window pixels and draw_card, the entry point of the shape helpers.
#include "quelt/xf/card.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quelt/xf/design.h"
#include "quelt/xf/frame_mirror.h"
#include "quelt/xf/transfer.h"

namespace xf {

bool operator==(const CardSpec& a, const CardSpec& b) {
  return a.w == b.w && a.h == b.h && a.radius == b.radius && a.border_band == b.border_band &&
         a.shadow_dy == b.shadow_dy && a.shadow_blur == b.shadow_blur && a.shadow == b.shadow &&
         a.top == b.top && a.bottom == b.bottom && a.border_color == b.border_color &&
         a.backdrop == b.backdrop;
}

std::size_t CardSpecHash::operator()(const CardSpec& k) const {
  constexpr uint64_t kOffset = 1469598103934665603ull;
  constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t h = kOffset;
  auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= kPrime;
  };
  for (int v : {k.w, k.h, k.radius, k.border_band, k.shadow_dy, k.shadow_blur}) {
    mix(static_cast<uint64_t>(static_cast<int64_t>(v)));
  }
  // 0.0 and -0.0 compare equal, so both hash to 0.
  uint64_t bits = 0;
  if (k.shadow != 0.0) std::memcpy(&bits, &k.shadow, sizeof bits);
  mix(bits);
  for (const Srgb& c : {k.top, k.bottom, k.border_color, k.backdrop}) {
    const uint32_t packed = static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 |
                            static_cast<uint32_t>(c.b);
    mix(packed);
  }
  return static_cast<std::size_t>(h);
}

CardCache& card_cache() {
  static CardCache cache;
  return cache;
}

namespace {

// The card pixel s over the window pixel p by the one formula of every alpha: a = 255 gives
// s and a = 0 gives p, as the cases of composite_card do. Red and blue share one product (each
// in its 16-bit half), and x / 255 for x <= 65025 is (x + 1 + (x >> 8)) >> 8.
inline uint32_t blend_pixel(uint32_t s, uint32_t p) {
  const uint32_t a = s >> 24;
  const uint32_t na = 255 - a;
  const uint32_t rb = (s & 0xFF00FFu) * a + (p & 0xFF00FFu) * na;
  const uint32_t g = ((s >> 8) & 255u) * a + ((p >> 8) & 255u) * na;
  const uint32_t rb_q = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  const uint32_t g_q = (g + 1 + (g >> 8)) >> 8;
  return rb_q | g_q << 8;
}

#if defined(__SSE2__)
// Four pixels at once, each channel in a 16-bit lane: the same formula as blend_pixel.
inline __m128i blend_lanes(__m128i s, __m128i p) {
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  const __m128i na = _mm_sub_epi16(_mm_set1_epi16(255), a);
  const __m128i x = _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(p, na));
  const __m128i q = _mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8));
  return _mm_srli_epi16(q, 8);
}
inline void blend4(const uint32_t* src, const void* under, uint32_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
  // Four opaque pixels need no window pixel (the flat middle of a card).
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(s, rgb), _mm_set1_epi32(-1))) == 0xFFFF) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_and_si128(s, rgb));
    return;
  }
  const __m128i p = _mm_loadu_si128(static_cast<const __m128i*>(under));
  const __m128i lo = blend_lanes(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(p, zero));
  const __m128i hi = blend_lanes(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(p, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_and_si128(_mm_packus_epi16(lo, hi), rgb));
}
constexpr int kBlock = 4;
#else
inline void blend4(const uint32_t*, const void*, uint32_t*) {}
constexpr int kBlock = 0;
#endif

// One row over 32-bit little-endian window pixels, into another buffer or over them in place:
// each block is loaded whole before it is stored.
void blend_row(const uint32_t* src, const char* under, uint32_t* dst, int w) {
  int col = 0;
  if (kBlock > 0)
    for (; col + kBlock <= w; col += kBlock) blend4(src + col, under + col * 4, dst + col);
  for (; col < w; ++col) {
    uint32_t p;
    std::memcpy(&p, under + static_cast<std::size_t>(col) * 4, 4);
    dst[col] = blend_pixel(src[col], p);
  }
}

}  // namespace

void find_card_ink(CachedCard& card) {
  int x0 = card.w, y0 = card.h, x1 = 0, y1 = 0;
  for (int row = 0; row < card.h; ++row) {
    const uint32_t* p = card.pixels.data() + static_cast<std::size_t>(row) * card.w;
    int first = 0;
    while (first < card.w && (p[first] >> 24) == 0) ++first;
    if (first == card.w) continue;
    int last = card.w - 1;
    while ((p[last] >> 24) == 0) --last;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last + 1);
    if (y0 == card.h) y0 = row;
    y1 = row + 1;
  }
  const bool any = y0 < card.h;
  card.ink_x = any ? x0 : 0;
  card.ink_y = any ? y0 : 0;
  card.ink_w = any ? x1 - x0 : 0;
  card.ink_h = any ? y1 - y0 : 0;
}

void blend_card_rows(const CachedCard& card, int ix, int iy, const char* under,
                     std::size_t under_stride, uint32_t* out, std::size_t out_stride, int w,
                     int h) {
  for (int row = 0; row < h; ++row) {
    const uint32_t* src = card.pixels.data() + static_cast<std::size_t>(iy + row) * card.w + ix;
    blend_row(src, under + static_cast<std::size_t>(row) * under_stride,
              out + static_cast<std::size_t>(row) * out_stride, w);
  }
}

void composite_card(const CachedCard& card, int ix, int iy, const XImage* under, uint32_t* out,
                    int w, int h) {
  if (under->bits_per_pixel == 32 && under->byte_order == LSBFirst) {
    blend_card_rows(card, ix, iy, under->data, static_cast<std::size_t>(under->bytes_per_line), out,
                    static_cast<std::size_t>(w), w, h);
    return;
  }
  for (int row = 0; row < h; ++row) {
    const uint32_t* src = card.pixels.data() + static_cast<std::size_t>(iy + row) * card.w + ix;
    uint32_t* dst = out + static_cast<std::size_t>(row) * w;
    for (int col = 0; col < w; ++col) {
      const uint32_t s = src[col];
      // opaque: the window pixel is not needed
      dst[col] = (s >> 24) == 255 ? s & 0xFFFFFFu
                                  : blend_pixel(s, static_cast<uint32_t>(XGetPixel(
                                                       const_cast<XImage*>(under), col, row)));
    }
  }
}

CardSpec make_card_spec(int w, int h, int radius, Srgb top, Srgb bottom, Srgb border_color,
                        double shadow, const Srgb* backdrop) {
  const Design& design = design_ref();
  CardSpec spec;
  spec.w = w;
  spec.h = h;
  spec.radius = std::min(radius, std::min(w, h) >> 1);
  spec.border_band = design.card_border;
  spec.shadow_dy = design.shadow_offset;
  spec.shadow_blur = design.shadow_blur;
  spec.shadow = shadow * design.shadow_strength;
  spec.top = top;
  spec.bottom = bottom;
  spec.border_color = border_color;
  spec.backdrop = backdrop ? *backdrop : design.backdrop;
  return spec;
}

bool draw_card(Display* display, Drawable d, GC gc, int x1, int y1, int x2, int y2, int radius,
               Srgb top, Srgb bottom, Srgb border_color, double shadow, const Srgb* backdrop) {
  const int w = x2 - x1;
  const int h = y2 - y1;
  if (w <= 2 || h <= 2) return false;
  const int screen = DefaultScreen(display);
  const Visual* visual = DefaultVisual(display, screen);
  if (!visual || visual->c_class != TrueColor || DefaultDepth(display, screen) < 24) return false;

  const CardSpec spec = make_card_spec(w, h, radius, top, bottom, border_color, shadow, backdrop);

  CardCache& cache = card_cache();
  auto it = cache.find(spec);
  if (it == cache.end()) {
    CachedCard card;
    card.pixels = render_card_rgba(spec, card.w, card.h);
    card.pad = card_pad(spec);
    find_card_ink(card);
    if (cache.size() > kCardCacheLimit) cache.clear();
    it = cache.emplace(spec, std::move(card)).first;
  }
  const CachedCard& card = it->second;

  // The image's top-left corner goes to (ox, oy); only its part inside the drawable is read
  // back, blended and put back.
  const int ox = x1 - card.pad;
  const int oy = y1 - card.pad;
  switch (frame_card(display, d, gc, card, ox, oy)) {
    case FrameCard::kDrawn: return true;
    case FrameCard::kFailed: return false;
    case FrameCard::kNotInFrame: break;
  }
  ReadBack under;
  switch (read_back(display, d, ox, oy, card.w, card.h, under)) {
    case ReadStatus::kNoGeometry: return false;
    case ReadStatus::kOutside: return true;  // nothing of it is visible
    case ReadStatus::kRead:
      composite_card(card, under.x - ox, under.y - oy, under.image, result_pixels(under), under.w,
                     under.h);
      return put_back(d, gc, under);
    case ReadStatus::kUnreadable: break;
  }
  // The window cannot be read back (not viewable, say): compose over the backdrop instead.
  int iw, ih;
  std::vector<uint32_t> opaque = render_card(spec, iw, ih);
  return put_pixels(display, d, gc, opaque.data(), iw, ih, ox, oy);
}

}  // namespace xf
