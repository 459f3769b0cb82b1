// The card rasteriser against an independent per-pixel evaluation of its formulas: corners,
// straight edges, gradient rows, the shadow, tiny and one-row cards.
#include <gtest/gtest.h>

#include <cmath>

#include "quelt/xf/card.h"
#include "tests/xf/card_reference.h"

namespace {

xf::CardSpec spec(int w, int h, int radius, double shadow) {
  return xft::card_spec(w, h, radius, shadow, {40, 90, 200}, {10, 30, 120}, {230, 240, 250});
}

void expect_same(const xft::RefImage& ref, const std::vector<uint32_t>& got, int w, int h,
                 const char* what) {
  ASSERT_EQ(w, ref.w) << what;
  ASSERT_EQ(h, ref.h) << what;
  ASSERT_EQ(got.size(), ref.px.size()) << what;
  int bad = 0;
  for (int j = 0; j < h && bad < 8; ++j) {
    for (int i = 0; i < w && bad < 8; ++i) {
      const size_t k = static_cast<size_t>(j) * w + i;
      if (got[k] != ref.px[k]) {
        ++bad;
        ADD_FAILURE() << what << " pixel (" << i << ", " << j << "): got " << std::hex << got[k]
                      << " want " << ref.px[k];
      }
    }
  }
}

struct Case {
  const char* name;
  xf::CardSpec s;
};

std::vector<Case> cases() {
  std::vector<Case> c = {
      {"button 100x34 r8 shadow", spec(100, 34, 8, 0.45)},
      {"graph 920x160 r18 shadow", spec(920, 160, 18, 0.45)},
      {"no shadow r0", spec(40, 20, 0, 0)},
      {"half-circle ends 40x20 r10", spec(40, 20, 10, 0.18)},
      {"3x3 r1", spec(3, 3, 1, 0.45)},
      {"3x3 r0 no shadow", spec(3, 3, 0, 0)},
      {"h = 1", spec(12, 1, 0, 0)},
      {"tall 20x90 r10", spec(20, 90, 10, 0.3)},
  };
  xf::CardSpec wide_band = spec(60, 40, 12, 0.45);
  wide_band.border_band = 3;
  c.push_back({"band 3", wide_band});
  xf::CardSpec no_band = spec(60, 40, 12, 0.45);
  no_band.border_band = 0;
  c.push_back({"band 0", no_band});
  xf::CardSpec odd = spec(31, 17, 5, 0.9);
  odd.shadow_dy = -4;
  odd.shadow_blur = 0;
  c.push_back({"upward shadow, blur 0", odd});
  return c;
}

TEST(CardRender, OpaqueAndArgbMatchTheFormulasEverywhere) {
  for (const Case& c : cases()) {
    int w = 0, h = 0;
    std::vector<uint32_t> opaque = xf::render_card(c.s, w, h);
    expect_same(xft::reference_card(c.s, false), opaque, w, h, c.name);
    std::vector<uint32_t> argb = xf::render_card_rgba(c.s, w, h);
    expect_same(xft::reference_card(c.s, true), argb, w, h, c.name);
  }
}

// Many small cards with every parameter varied, against the same evaluation.
TEST(CardRender, SweepOfSmallCards) {
  uint32_t v = 12345;
  auto next = [&v](int n) {
    v = v * 1664525u + 1013904223u;
    return static_cast<int>((v >> 8) % static_cast<uint32_t>(n));
  };
  for (int k = 0; k < 300; ++k) {
    xf::CardSpec s;
    s.w = 3 + next(60);
    s.h = 1 + next(40);
    s.radius = next(std::min(s.w, s.h) / 2 + 1);
    s.border_band = next(4);
    s.shadow_dy = next(17) - 8;
    s.shadow_blur = next(21);
    s.shadow = next(3) == 0 ? 0.0 : next(1000) / 999.0;
    s.top = {next(256), next(256), next(256)};
    s.bottom = {next(256), next(256), next(256)};
    s.border_color = {next(256), next(256), next(256)};
    s.backdrop = {next(256), next(256), next(256)};
    const std::string name = "sweep " + std::to_string(k);
    int w = 0, h = 0;
    std::vector<uint32_t> opaque = xf::render_card(s, w, h);
    expect_same(xft::reference_card(s, false), opaque, w, h, name.c_str());
    std::vector<uint32_t> argb = xf::render_card_rgba(s, w, h);
    expect_same(xft::reference_card(s, true), argb, w, h, name.c_str());
    if (HasFailure()) break;
  }
}

TEST(CardRender, GeometryOfTheImage) {
  int w = 0, h = 0;
  xf::render_card_rgba(spec(100, 34, 8, 0.45), w, h);
  EXPECT_EQ(w, 100 + 2 * 24);  // |6| + 16 + 2 on every side
  EXPECT_EQ(h, 34 + 2 * 24);
  std::vector<uint32_t> px = xf::render_card_rgba(spec(100, 34, 8, 0), w, h);
  EXPECT_EQ(w, 104);
  EXPECT_EQ(h, 38);
  // Without a shadow the 2-pixel margin is transparent.
  for (int i = 0; i < w; ++i) {
    EXPECT_EQ(px[static_cast<size_t>(i)], 0u);
    EXPECT_EQ(px[static_cast<size_t>(w + i)], 0u);
  }
  EXPECT_EQ(xf::card_pad(spec(10, 10, 0, 1e-9)), 24);
  EXPECT_EQ(xf::card_pad(spec(10, 10, 0, -1)), 2);
}

// Values worked out by hand from the formulas, so that a fault shared by the rasteriser and
// the reference above would still show.
TEST(CardRender, HandWorkedPixels) {
  xf::CardSpec s = spec(40, 21, 4, 0);
  s.top = {0, 100, 200};
  s.bottom = {200, 100, 0};
  s.border_color = {255, 255, 255};
  int w = 0, h = 0;
  std::vector<uint32_t> px = xf::render_card_rgba(s, w, h);
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y + 2) * w + x + 2]; };
  // Middle row y = 10: t = 0.5, the row colour is (100, 100, 100); opaque interior.
  EXPECT_EQ(at(20, 10), 0xFF646464u);
  // Outermost column on a straight edge: sd = -0.5, an even mix with the border colour.
  // lround(100 + 155 * 0.5) = lround(177.5) = 178.
  EXPECT_EQ(at(0, 10), 0xFFB2B2B2u);
  // Second column keeps the gradient.
  EXPECT_EQ(at(1, 10), 0xFF646464u);
  // Top row y = 0 (t = 0): top colour mixed evenly with white at the straight top edge.
  EXPECT_EQ(at(20, 0), 0xFF80B2E4u);  // lround(127.5), lround(177.5), lround(227.5)
  // Corner pixel (0, 0) with radius 4: qx = qy = 3.5, so its centre lies
  // sqrt(2 * 3.5^2) - 4 = 0.95 outside: no coverage, no shadow, transparent.
  EXPECT_EQ(at(0, 0), 0u);
  // Outside the card in the margin: transparent.
  EXPECT_EQ(at(-1, 10), 0u);

  // Opaque form over the backdrop: outside the card the backdrop itself.
  s.backdrop = {1, 2, 3};
  px = xf::render_card(s, w, h);
  EXPECT_EQ(at(-1, 10), 0x010203u);
  EXPECT_EQ(at(0, 0), 0x010203u);
  EXPECT_EQ(at(20, 10), 0x646464u);
}

// Colour triples outside 0..255 are used unchanged in the arithmetic and each channel is
// clamped when packed, so nothing spills into the neighbouring channel or the alpha byte.
TEST(CardRender, OutOfRangeColoursAreClampedPerChannel) {
  xf::CardSpec s = spec(20, 20, 0, 0);
  s.top = s.bottom = s.border_color = {300, -40, 128};
  int w = 0, h = 0;
  std::vector<uint32_t> px = xf::render_card_rgba(s, w, h);
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y + 2) * w + x + 2]; };
  EXPECT_EQ(at(10, 10), 0xFFFF0080u);  // interior
  EXPECT_EQ(at(0, 10), 0xFFFF0080u);   // border band
  px = xf::render_card(s, w, h);
  EXPECT_EQ(at(10, 10), 0xFF0080u);
  EXPECT_EQ(at(0, 0), 0xFF0080u);
}

TEST(CardRender, OneRowCardTakesTheTopColour) {
  xf::CardSpec s = spec(12, 1, 0, 0);
  s.border_band = 0;
  int w = 0, h = 0;
  std::vector<uint32_t> px = xf::render_card_rgba(s, w, h);
  ASSERT_EQ(h, 5);
  // Every pixel of the single row lies 0.5 inside an edge: fully covered, in the top colour.
  for (int i = 2; i < w - 2; ++i) {
    EXPECT_EQ(px[static_cast<size_t>(2) * w + i], 0xFF285AC8u) << i;  // top = (40, 90, 200)
  }
  // The opaque form fills the rows above and below with the backdrop, the card row with top.
  px = xf::render_card(s, w, h);
  EXPECT_EQ(px[static_cast<size_t>(2) * w + 5], 0x285AC8u);
  EXPECT_EQ(px[static_cast<size_t>(1) * w + 5], 0x0D1117u);
}

TEST(CardCacheKey, EqualityAndHash) {
  xf::CardSpec a = spec(100, 34, 8, 0.45);
  const xf::CardSpec k1 = a, k2 = a;
  EXPECT_TRUE(k1 == k2);
  EXPECT_EQ(xf::CardSpecHash()(k1), xf::CardSpecHash()(k2));
  xf::CardSpec b = a;
  b.backdrop.b += 1;
  EXPECT_FALSE(b == k1);
  b = a;
  b.shadow = 0.4500001;
  EXPECT_FALSE(b == k1);
  // Zero shadows of either sign are equal keys and so must hash alike.
  a.shadow = 0.0;
  b = a;
  b.shadow = -0.0;
  EXPECT_TRUE(a == b);
  EXPECT_EQ(xf::CardSpecHash()(a), xf::CardSpecHash()(b));
  // FNV-1a over whole fields: the first round of an all-zero key is offset * prime.
  xf::CardSpec zero;
  zero.border_band = zero.shadow_dy = zero.shadow_blur = 0;
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < 11; ++i) h *= 1099511628211ull;  // XOR with 0 changes nothing
  EXPECT_EQ(xf::CardSpecHash()(zero), static_cast<size_t>(h));
}

}  // namespace
