// Cards: the cache key and its hash, the process-wide card cache, the compositing over
// read-back window pixels and draw_card, the entry point of the shape helpers.
#include "quelt/xf/card.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

#include "quelt/xf/design.h"
#include "quelt/xf/transfer.h"

namespace xf {

CardKey::CardKey(const CardSpec& s)
    : w(s.w),
      h(s.h),
      radius(s.radius),
      border_band(s.border_band),
      shadow_dy(s.shadow_dy),
      shadow_blur(s.shadow_blur),
      shadow(s.shadow),
      top(s.top),
      bottom(s.bottom),
      border_color(s.border_color),
      backdrop(s.backdrop) {}

bool CardKey::operator==(const CardKey& o) const {
  return w == o.w && h == o.h && radius == o.radius && border_band == o.border_band &&
         shadow_dy == o.shadow_dy && shadow_blur == o.shadow_blur && shadow == o.shadow &&
         top == o.top && bottom == o.bottom && border_color == o.border_color &&
         backdrop == o.backdrop;
}

std::size_t CardKeyHash::operator()(const CardKey& k) const {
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

void composite_card(const CachedCard& card, int ix, int iy, const XImage* under, uint32_t* out,
                    int w, int h) {
  const bool direct = under->bits_per_pixel == 32 && under->byte_order == LSBFirst;
  for (int row = 0; row < h; ++row) {
    const uint32_t* src = card.pixels.data() + static_cast<std::size_t>(iy + row) * card.w + ix;
    const char* under_row = under->data + static_cast<std::size_t>(row) * under->bytes_per_line;
    uint32_t* dst = out + static_cast<std::size_t>(row) * w;
    for (int col = 0; col < w; ++col) {
      const uint32_t s = src[col];
      const uint32_t a = s >> 24;
      if (a == 255) {
        dst[col] = s & 0xFFFFFFu;  // opaque: the window pixel is not needed
        continue;
      }
      uint32_t p;
      if (direct) {
        std::memcpy(&p, under_row + static_cast<std::size_t>(col) * 4, 4);
      } else {
        p = static_cast<uint32_t>(XGetPixel(const_cast<XImage*>(under), col, row));
      }
      if (a == 0) {
        dst[col] = p & 0xFFFFFFu;
        continue;
      }
      const uint32_t na = 255 - a;
      const uint32_t r = (((s >> 16) & 255) * a + ((p >> 16) & 255) * na) / 255;
      const uint32_t g = (((s >> 8) & 255) * a + ((p >> 8) & 255) * na) / 255;
      const uint32_t b = ((s & 255) * a + (p & 255) * na) / 255;
      dst[col] = r << 16 | g << 8 | b;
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
  const CardKey key(spec);
  auto it = cache.find(key);
  if (it == cache.end()) {
    CachedCard card;
    card.pixels = render_card_rgba(spec, card.w, card.h);
    card.pad = card_pad(spec);
    if (cache.size() > kCardCacheLimit) cache.clear();
    it = cache.emplace(key, std::move(card)).first;
  }
  const CachedCard& card = it->second;

  Window root;
  int gx, gy;
  unsigned gw, gh, gborder, gdepth;
  if (!XGetGeometry(display, d, &root, &gx, &gy, &gw, &gh, &gborder, &gdepth)) return false;

  const int ox = x1 - card.pad;
  const int oy = y1 - card.pad;
  const int sx0 = std::max(ox, 0);
  const int sy0 = std::max(oy, 0);
  const int sx1 = std::min(ox + card.w, static_cast<int>(gw));
  const int sy1 = std::min(oy + card.h, static_cast<int>(gh));
  if (sx0 >= sx1 || sy0 >= sy1) return true;  // nothing of it is visible
  const int vw = sx1 - sx0;
  const int vh = sy1 - sy0;

  ReadBack under;
  if (read_back(display, d, sx0, sy0, vw, vh, under)) {
    composite_card(card, sx0 - ox, sy0 - oy, under.image, under.out, vw, vh);
    return put_back(display, d, gc, under);
  }
  // The window cannot be read back (not viewable, say): compose over the backdrop instead.
  int iw, ih;
  std::vector<uint32_t> opaque = render_card(spec, iw, ih);
  return put_pixels(display, d, gc, opaque.data(), iw, ih, ox, oy);
}

}  // namespace xf
