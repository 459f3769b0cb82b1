// draw_card on the test server: composited over known window pixels and read back exactly,
// clipping at the window edges, cards outside the window, tiny boxes, the radius limit and
// the card cache (one rendering per card, the flush past 1024 entries).
#include <gtest/gtest.h>

#include "quelt/xf/card.h"
#include "quelt/xf/design.h"
#include "tests/xf/card_reference.h"
#include "tests/xf/x_fixture.h"

namespace {

const Srgb kTop{60, 120, 220};
const Srgb kBottom{20, 50, 150};
const Srgb kBorder{200, 210, 230};

class DrawCard : public xft::DisplayTest {
 protected:
  void SetUp() override {
    ASSERT_NE(d_, nullptr);
    win_ = xft::make_window(d_, kW, kH);
    gc_ = XCreateGC(d_, win_, 0, nullptr);
    under_ = xft::pattern(kW, kH, 7);
    xft::put_pixels(d_, win_, 0, 0, kW, kH, under_);
    xf::design_ref() = xf::Design();
  }
  void TearDown() override {
    XFreeGC(d_, gc_);
    XDestroyWindow(d_, win_);
    XSync(d_, False);
  }

  // The spec draw_card builds from its arguments with the initial design record.
  static xf::CardSpec spec_for(int w, int h, int radius, double shadow) {
    return xft::card_spec(w, h, radius, shadow * 0.45, kTop, kBottom, kBorder);
  }

  // The window expected after compositing `card` with its card-local origin at (x1, y1).
  std::vector<uint32_t> expected_over(const xft::RefImage& card, int x1, int y1) const {
    std::vector<uint32_t> out = under_;
    for (int j = 0; j < card.h; ++j) {
      for (int i = 0; i < card.w; ++i) {
        const int x = x1 - card.pad + i, y = y1 - card.pad + j;
        if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
        uint32_t& p = out[static_cast<size_t>(y) * kW + x];
        p = xft::ref_over(card.px[static_cast<size_t>(j) * card.w + i], p);
      }
    }
    return out;
  }

  void expect_window(const std::vector<uint32_t>& want, const char* what) {
    std::vector<uint32_t> got = xft::get_pixels(d_, win_, 0, 0, kW, kH);
    int bad = 0;
    for (size_t k = 0; k < got.size() && bad < 8; ++k) {
      if (got[k] != want[k]) {
        ++bad;
        ADD_FAILURE() << what << ": pixel (" << k % kW << ", " << k / kW << ") got " << std::hex
                      << got[k] << " want " << want[k];
      }
    }
  }

  static constexpr int kW = 300;
  static constexpr int kH = 200;
  Window win_ = 0;
  GC gc_ = nullptr;
  std::vector<uint32_t> under_;
};

TEST_F(DrawCard, CompositesOverTheWindowPixelsExactly) {
  ASSERT_TRUE(
      xf::draw_card(d_, win_, gc_, 40, 50, 140, 84, 8, kTop, kBottom, kBorder, 1.0, nullptr));
  expect_window(expected_over(xft::reference_card(spec_for(100, 34, 8, 1.0), true), 40, 50),
                "button card");
}

TEST_F(DrawCard, ClipsAtTheWindowEdges) {
  // The shadow margin reaches past the top-left and bottom-right corners of the window.
  ASSERT_TRUE(xf::draw_card(d_, win_, gc_, 5, 3, 60, 30, 6, kTop, kBottom, kBorder, 1.0, nullptr));
  ASSERT_TRUE(
      xf::draw_card(d_, win_, gc_, 250, 180, 310, 215, 6, kTop, kBottom, kBorder, 0.0, nullptr));
  under_ = expected_over(xft::reference_card(spec_for(55, 27, 6, 1.0), true), 5, 3);
  const std::vector<uint32_t> want =
      expected_over(xft::reference_card(spec_for(60, 35, 6, 0.0), true), 250, 180);
  expect_window(want, "clipped cards");
}

TEST_F(DrawCard, RadiusIsLimitedToHalfTheSmallerSide) {
  ASSERT_TRUE(
      xf::draw_card(d_, win_, gc_, 100, 100, 140, 120, 30, kTop, kBottom, kBorder, 1.0, nullptr));
  expect_window(expected_over(xft::reference_card(spec_for(40, 20, 10, 1.0), true), 100, 100),
                "40 x 20 card with radius 30");
}

TEST_F(DrawCard, SmallestBoxes) {
  EXPECT_FALSE(
      xf::draw_card(d_, win_, gc_, 10, 10, 12, 40, 0, kTop, kBottom, kBorder, 1.0, nullptr));
  EXPECT_FALSE(
      xf::draw_card(d_, win_, gc_, 10, 10, 40, 12, 0, kTop, kBottom, kBorder, 1.0, nullptr));
  expect_window(under_, "2-pixel boxes draw nothing");
  ASSERT_TRUE(
      xf::draw_card(d_, win_, gc_, 150, 60, 153, 63, 4, kTop, kBottom, kBorder, 1.0, nullptr));
  expect_window(expected_over(xft::reference_card(spec_for(3, 3, 1, 1.0), true), 150, 60),
                "3 x 3 card");
}

TEST_F(DrawCard, CardOutsideTheWindowIsCachedButNotDrawn) {
  xf::card_cache().clear();
  // Entirely left of the window: x2 + pad = -30 + 24 <= 0.
  EXPECT_TRUE(
      xf::draw_card(d_, win_, gc_, -90, 20, -30, 50, 8, kTop, kBottom, kBorder, 1.0, nullptr));
  EXPECT_EQ(xf::card_cache().size(), 1u);
  // Below the window.
  EXPECT_TRUE(xf::draw_card(d_, win_, gc_, 20, kH + 24, 80, kH + 60, 8, kTop, kBottom, kBorder, 1.0,
                            nullptr));
  EXPECT_EQ(xf::card_cache().size(), 2u);
  expect_window(under_, "nothing visible");
}

TEST_F(DrawCard, OneCardDrawnTwoThousandTimesIsRenderedOnce) {
  xf::card_cache().clear();
  ASSERT_TRUE(
      xf::draw_card(d_, win_, gc_, 40, 50, 140, 84, 8, kTop, kBottom, kBorder, 1.0, nullptr));
  ASSERT_EQ(xf::card_cache().size(), 1u);
  // Mark the cached image: any later rendering would replace the mark.
  xf::CachedCard& cached = xf::card_cache().begin()->second;
  for (uint32_t& p : cached.pixels) p = 0xFF123456u;
  for (int i = 0; i < 1999; ++i) {
    xf::draw_card(d_, win_, gc_, 40 + i % 7, 50, 140 + i % 7, 84, 8, kTop, kBottom, kBorder, 1.0,
                  nullptr);
  }
  EXPECT_EQ(xf::card_cache().size(), 1u);
  xf::draw_card(d_, win_, gc_, 40, 50, 140, 84, 8, kTop, kBottom, kBorder, 1.0, nullptr);
  std::vector<uint32_t> got = xft::get_pixels(d_, win_, 16, 26, 148, 82);
  for (uint32_t p : got) ASSERT_EQ(p, 0x123456u);
}

TEST_F(DrawCard, CacheIsEmptiedWhenAMissFindsMoreThan1024Entries) {
  xf::card_cache().clear();
  for (int i = 0; i < 1025; ++i) {
    const Srgb top{i & 255, i >> 8, 0};
    xf::draw_card(d_, win_, gc_, 10, 10, 13, 13, 0, top, kBottom, kBorder, 0.0, nullptr);
  }
  EXPECT_EQ(xf::card_cache().size(), 1025u);
  // A hit leaves it alone.
  xf::draw_card(d_, win_, gc_, 10, 10, 13, 13, 0, Srgb{0, 0, 0}, kBottom, kBorder, 0.0, nullptr);
  EXPECT_EQ(xf::card_cache().size(), 1025u);
  xf::draw_card(d_, win_, gc_, 10, 10, 13, 13, 0, Srgb{0, 0, 99}, kBottom, kBorder, 0.0, nullptr);
  EXPECT_EQ(xf::card_cache().size(), 1u);
}

TEST_F(DrawCard, BackdropAndDesignRecordEnterTheKey) {
  xf::card_cache().clear();
  const Srgb backdrop{1, 2, 3};
  xf::draw_card(d_, win_, gc_, 10, 10, 50, 40, 4, kTop, kBottom, kBorder, 1.0, nullptr);
  xf::draw_card(d_, win_, gc_, 10, 10, 50, 40, 4, kTop, kBottom, kBorder, 1.0, &backdrop);
  xf::design_ref().shadow_strength = 0.18;
  xf::draw_card(d_, win_, gc_, 10, 10, 50, 40, 4, kTop, kBottom, kBorder, 1.0, &backdrop);
  ASSERT_EQ(xf::card_cache().size(), 3u);
  xf::CardSpec s = spec_for(40, 30, 4, 1.0);
  s.shadow = 0.18;
  s.backdrop = backdrop;
  auto it = xf::card_cache().find(s);
  ASSERT_NE(it, xf::card_cache().end());
  EXPECT_EQ(it->second.pad, 24);
  EXPECT_EQ(it->second.w, 88);
  EXPECT_EQ(it->second.h, 78);
}

TEST_F(DrawCard, DrawsIntoPixmaps) {
  const int s = DefaultScreen(d_);
  Pixmap pm = XCreatePixmap(d_, win_, 120, 80, static_cast<unsigned>(DefaultDepth(d_, s)));
  xft::fill(d_, pm, 0x334455, 0, 0, 120, 80);
  ASSERT_TRUE(xf::draw_card(d_, pm, gc_, 30, 20, 90, 60, 8, kTop, kBottom, kBorder, 0.0, nullptr));
  xft::RefImage card = xft::reference_card(spec_for(60, 40, 8, 0.0), true);
  std::vector<uint32_t> got = xft::get_pixels(d_, pm, 28, 18, card.w, card.h);
  for (size_t k = 0; k < got.size(); ++k)
    ASSERT_EQ(got[k], xft::ref_over(card.px[k], 0x334455)) << k;
  XFreePixmap(d_, pm);
}

}  // namespace
