// The card rasteriser: signed distance to a rounded rectangle, row gradient, border band
// and drop shadow, into an opaque image over a backdrop or an ARGB image over nothing.
// Every pixel gets exactly the value of the per-pixel formulas; the work is cut by exact
// equivalences only (see Row below), never by approximation.
#include <algorithm>
#include <cmath>

#include "quelt/xf/card.h"

namespace xf {

namespace {

// lround for |v| < 2^31 without the library call: the fraction v - trunc(v) is exact.
inline int round_half_away(double v) {
  const int t = static_cast<int>(v);
  const double f = v - t;
  return f >= 0.5 ? t + 1 : (f <= -0.5 ? t - 1 : t);
}

inline double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

inline uint32_t channel8(int c) { return static_cast<uint32_t>(c < 0 ? 0 : (c > 255 ? 255 : c)); }

inline uint32_t pack_rgb(int r, int g, int b) {
  return channel8(r) << 16 | channel8(g) << 8 | channel8(b);
}

inline int lerp_channel(int c, int to, double t) { return round_half_away(c + (to - c) * t); }

// The signed distance sqrt(max(qx,0)^2 + max(qy,0)^2) + min(max(qx,qy),0) - r, with the
// square root taken only where both axis distances are positive: elsewhere it is the root
// of one square, which IEEE arithmetic returns exactly, so the result is bit for bit the same.
inline double signed_distance(double qx, double qy, double r) {
  if (qx > 0 && qy > 0) return std::sqrt(qx * qx + qy * qy) - r;
  if (qx > 0) return qx - r;
  if (qy > 0) return qy - r;
  return std::max(qx, qy) - r;
}

class Rasteriser {
 public:
  explicit Rasteriser(const CardSpec& spec)
      : s_(spec), pad_(card_pad(spec)), width_(spec.w + 2 * pad_), height_(spec.h + 2 * pad_),
        r_(spec.radius), half_w_(spec.w / 2.0), half_h_(spec.h / 2.0),
        blur_(std::max(spec.shadow_blur, 1)), has_shadow_(spec.shadow > 0),
        qx_(static_cast<std::size_t>(std::max(width_, 0))),
        empty_col_(static_cast<std::size_t>(std::max(width_, 0))) {
    for (int i = 0; i < width_; ++i) {
      qx_[static_cast<std::size_t>(i)] = axis(i - pad_, half_w_);
      empty_col_[static_cast<std::size_t>(i)] = beyond(qx_[static_cast<std::size_t>(i)]);
    }
  }

  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t size() const {
    return static_cast<std::size_t>(std::max(width_, 0)) *
           static_cast<std::size_t>(std::max(height_, 0));
  }

  // Everything one row needs.
  struct Row {
    int y;       // card-local row
    int rgb[3];  // the gradient colour of the row
    double qy;   // axis distance of the card
    double qys;  // axis distance of the shadow rectangle (moved down by shadow_dy)
    int lo, hi;  // card-local columns [lo, hi) of the plain interior
    int run_lo;  // image columns [run_lo, run_hi) where qx <= min(0, qy, qys): there both
    int run_hi;  // distances equal their row's value, so every pixel is the same
  };

  Row row(int j) const {
    Row r;
    r.y = j - pad_;
    const double t = s_.h < 2 ? 0.0 : clamp01(static_cast<double>(r.y) / (s_.h - 1));
    r.rgb[0] = round_half_away(s_.top.r + (s_.bottom.r - s_.top.r) * t);
    r.rgb[1] = round_half_away(s_.top.g + (s_.bottom.g - s_.top.g) * t);
    r.rgb[2] = round_half_away(s_.top.b + (s_.bottom.b - s_.top.b) * t);
    r.qy = axis(r.y, half_h_);
    r.qys = axis(r.y - s_.shadow_dy, half_h_);
    const int b = s_.border_band;
    r.lo = r.hi = 0;
    if (b < r.y && r.y < s_.h - b - 1) {
      r.lo = std::max(s_.radius, b) + 1;
      r.hi = std::max(r.lo, std::min(s_.w - s_.radius - 1, s_.w - b - 1));
    }
    // qx falls towards the middle and rises again, so the columns with qx <= m are one run.
    const double m = std::min(0.0, has_shadow_ ? std::min(r.qy, r.qys) : r.qy);
    r.run_lo = 0;
    while (r.run_lo < width_ && qx_[static_cast<std::size_t>(r.run_lo)] > m) ++r.run_lo;
    r.run_hi = width_;
    while (r.run_hi > r.run_lo && qx_[static_cast<std::size_t>(r.run_hi - 1)] > m) --r.run_hi;
    return r;
  }

  // The signed distances are at least max(qx, qy) - r (the root of a sum of squares is at
  // least the larger root). An axis distance this far out leaves no coverage and no shadow
  // for its whole column or row, whatever the other axis.
  bool beyond(double q) const { return q - r_ >= 0.5 && (!has_shadow_ || q - r_ >= 0.5 * blur_); }
  bool empty_row(const Row& r) const {
    return r.qy - r_ >= 0.5 && (!has_shadow_ || r.qys - r_ >= 0.5 * blur_);
  }

  bool interior(const Row& r, int i) const {
    const int x = i - pad_;
    return x >= r.lo && x < r.hi;
  }

  // Distances, coverage and shadow of one pixel.
  struct Px {
    double sd;
    double cov;
    double sh;
  };

  Px at(const Row& r, int i) const {
    Px p;
    const double qx = qx_[static_cast<std::size_t>(i)];
    p.sd = signed_distance(qx, r.qy, r_);
    p.cov = clamp01(0.5 - p.sd);
    p.sh = 0.0;
    if (has_shadow_) {
      const double ds = signed_distance(qx, r.qys, r_);
      // ds / blur >= 0.5 leaves u = 0 and so no shadow: skip the arithmetic.
      if (ds < 0.5 * blur_) {
        const double u = clamp01(0.5 - ds / blur_);
        p.sh = s_.shadow * u * u * (3 - 2 * u);
      }
    }
    return p;
  }

  // Fill colour at distance sd from the row colour.
  void fill(const Row& r, double sd, int rgb[3]) const {
    rgb[0] = r.rgb[0];
    rgb[1] = r.rgb[1];
    rgb[2] = r.rgb[2];
    const int band = s_.border_band;
    if (band > 0 && sd > -band) {
      const double t = clamp01((sd + band) / band);
      rgb[0] = lerp_channel(r.rgb[0], s_.border_color.r, t);
      rgb[1] = lerp_channel(r.rgb[1], s_.border_color.g, t);
      rgb[2] = lerp_channel(r.rgb[2], s_.border_color.b, t);
    }
  }

  // The ARGB pixel over nothing (black shadow, straight alpha).
  uint32_t argb(const Row& r, int i) const {
    const Px p = at(r, i);
    if (p.cov > 0) {
      int c[3];
      fill(r, p.sd, c);
      // Without shadow A = cov and c * cov / cov rounds back to c; with full coverage A = 1.
      if (p.sh == 0.0 || p.cov == 1.0) {
        const double a = p.sh * (1 - p.cov) + p.cov;
        return static_cast<uint32_t>(round_half_away(255 * a)) << 24 | pack_rgb(c[0], c[1], c[2]);
      }
      const double a = p.sh * (1 - p.cov) + p.cov;
      return static_cast<uint32_t>(round_half_away(255 * a)) << 24 |
             pack_rgb(round_half_away(c[0] * p.cov / a), round_half_away(c[1] * p.cov / a),
                      round_half_away(c[2] * p.cov / a));
    }
    if (p.sh > 0) return static_cast<uint32_t>(round_half_away(255 * p.sh)) << 24;
    return 0;
  }

  // The opaque pixel over the backdrop darkened by the shadow.
  uint32_t opaque(const Row& r, int i) const {
    const Px p = at(r, i);
    const Srgb& bd = s_.backdrop;
    int back[3] = {bd.r, bd.g, bd.b};
    if (p.sh != 0.0) {
      back[0] = round_half_away(bd.r - bd.r * p.sh);
      back[1] = round_half_away(bd.g - bd.g * p.sh);
      back[2] = round_half_away(bd.b - bd.b * p.sh);
    }
    if (p.cov <= 0) return pack_rgb(back[0], back[1], back[2]);
    int c[3];
    fill(r, p.sd, c);
    if (p.cov == 1.0) return pack_rgb(c[0], c[1], c[2]);
    return pack_rgb(round_half_away(back[0] + (c[0] - back[0]) * p.cov),
                    round_half_away(back[1] + (c[1] - back[1]) * p.cov),
                    round_half_away(back[2] + (c[2] - back[2]) * p.cov));
  }

  // Renders the image with `pixel` (argb or opaque) and the row colour of the interior.
  // `empty` is the value where there is neither card nor shadow.
  template <class PixelFn, class InteriorFn>
  std::vector<uint32_t> render(PixelFn pixel, InteriorFn interior_value, uint32_t empty) const {
    std::vector<uint32_t> out(size(), empty);
    for (int j = 0; j < height_; ++j) {
      const Row r = row(j);
      if (empty_row(r)) continue;
      uint32_t* px = out.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(width_);
      const uint32_t inside = interior_value(r);
      if (r.run_lo < r.run_hi) {
        std::fill(px + r.run_lo, px + r.run_hi, pixel(r, r.run_lo));
      }
      auto side = [&](int i) {
        if (empty_col_[static_cast<std::size_t>(i)]) return;
        px[i] = interior(r, i) ? inside : pixel(r, i);
      };
      for (int i = 0; i < r.run_lo; ++i) side(i);
      for (int i = r.run_hi; i < width_; ++i) side(i);
    }
    return out;
  }

 private:
  double axis(int p, double half) const { return std::abs(p + 0.5 - half) - (half - r_); }

  const CardSpec& s_;
  int pad_;
  int width_;
  int height_;
  double r_;
  double half_w_;
  double half_h_;
  double blur_;
  bool has_shadow_;
  std::vector<double> qx_;
  std::vector<char> empty_col_;
};

}  // namespace

int card_pad(const CardSpec& spec) {
  return spec.shadow > 0 ? std::abs(spec.shadow_dy) + spec.shadow_blur + 2 : 2;
}

std::vector<uint32_t> render_card_rgba(const CardSpec& spec, int& width, int& height) {
  const Rasteriser ras(spec);
  width = ras.width();
  height = ras.height();
  return ras.render(
      [&ras](const Rasteriser::Row& r, int i) { return ras.argb(r, i); },
      [](const Rasteriser::Row& r) { return 0xFF000000u | pack_rgb(r.rgb[0], r.rgb[1], r.rgb[2]); },
      0u);
}

std::vector<uint32_t> render_card(const CardSpec& spec, int& width, int& height) {
  const Rasteriser ras(spec);
  width = ras.width();
  height = ras.height();
  return ras.render([&ras](const Rasteriser::Row& r, int i) { return ras.opaque(r, i); },
                    [](const Rasteriser::Row& r) { return pack_rgb(r.rgb[0], r.rgb[1], r.rgb[2]); },
                    pack_rgb(spec.backdrop.r, spec.backdrop.g, spec.backdrop.b));
}

}  // namespace xf
