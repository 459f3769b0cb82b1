// Cards drawn inside a frame: composed over the frame's own copy of the window, they give the
// pixels the read-back path gives on a freshly cleared window, however often the frame is
// repainted over itself; the pixel surface the frame keeps them in; and the inked rectangle of
// a card image.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "quelt/xf/card.h"
#include "quelt/xf/design.h"
#include "quelt/xf/frame_mirror.h"
#include "quelt/xf/pixel_surface.h"
#include "tests/xf/x_fixture.h"

namespace {

constexpr int kW = 240;
constexpr int kH = 160;
const Srgb kTop{60, 120, 220};
const Srgb kBottom{20, 50, 150};
const Srgb kBorder{200, 210, 230};

class FrameMirror : public ::testing::Test {
 public:  // the cases below draw through it
  void SetUp() override {
    d_ = xft::open_display();
    ASSERT_NE(d_, nullptr);
    xf::design_ref() = xf::Design();
    w_ = xft::make_window(d_, kW, kH);  // black background
    gc_ = XCreateGC(d_, w_, 0, nullptr);
  }
  void TearDown() override {
    if (!d_) return;
    XFreeGC(d_, gc_);
    XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  void card(int x1, int y1, int x2, int y2, double shadow) {
    ASSERT_TRUE(
        xf::draw_card(d_, w_, gc_, x1, y1, x2, y2, 8, kTop, kBottom, kBorder, shadow, nullptr));
  }
  std::vector<uint32_t> window() { return xft::get_pixels(d_, w_, 0, 0, kW, kH); }
  Display* d_ = nullptr;
  Window w_ = 0;
  GC gc_ = nullptr;
};

TEST_F(FrameMirror, RepaintedFramesGiveTheReadBackPixelsOfAClearedWindow) {
  struct Case {
    const char* what;
    std::function<void(FrameMirror&)> draw;
  };
  const std::vector<uint32_t> stripes = xft::pattern(200, 12, 7);
  const Case cases[] = {
      {"a card over nothing", [](FrameMirror& t) { t.card(40, 40, 140, 74, 1.0); }},
      {"a card over a fill it was told of",
       [&stripes](FrameMirror& t) {
         xft::put_pixels(t.d_, t.w_, 20, 70, 200, 12, stripes);
         xf::frame_touch(t.w_, 20, 70, 220, 82);
         t.card(40, 40, 140, 74, 1.0);
       }},
      {"cards overlapping each other",
       [](FrameMirror& t) {
         t.card(40, 40, 140, 74, 1.0);
         t.card(120, 60, 200, 100, 1.0);
         t.card(60, 90, 100, 120, 0.5);
       }},
      {"a card partly left of and above the window",
       [](FrameMirror& t) { t.card(-30, -10, 60, 30, 1.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XClearWindow(d_, w_);
    c.draw(*this);
    const std::vector<uint32_t> expected = window();
    for (int frame = 0; frame < 3; ++frame) {
      xf::begin_frame(d_, w_, kW, kH, BlackPixel(d_, DefaultScreen(d_)));
      c.draw(*this);
      xf::end_frame();
      EXPECT_TRUE(window() == expected) << "frame " << frame;
    }
  }
}

TEST_F(FrameMirror, CardsOutsideAFrameOrInAnotherDrawableReadBackAsBefore) {
  // The frame belongs to another window: a card over this one's stale pixels blends over them.
  XClearWindow(d_, w_);
  card(40, 40, 140, 74, 1.0);
  const std::vector<uint32_t> once = window();
  Window other = xft::make_window(d_, 50, 50);
  xf::begin_frame(d_, other, 50, 50, BlackPixel(d_, DefaultScreen(d_)));
  card(40, 40, 140, 74, 1.0);
  xf::end_frame();
  EXPECT_FALSE(window() == once) << "the shadow did not blend over itself";
  EXPECT_FALSE(xf::frame_active(other));
  XDestroyWindow(d_, other);
}

// Its pixels stay from one reserve to the next of the same size and are fresh at a new size;
// a put sends the one rectangle asked for, from the place asked for.
TEST_F(FrameMirror, APixelSurfaceKeepsItsPixelsAndPutsOneRectangle) {
  constexpr int kSw = 100;
  constexpr int kSh = 50;
  const std::vector<uint32_t> px = xft::pattern(kSw, kSh, 7);
  for (bool allow_shared : {true, false}) {
    SCOPED_TRACE(allow_shared ? "shared where the server can" : "client memory");
    xf::PixelSurface s;
    xf::surface_reserve(s, d_, kSw, kSh, allow_shared);
    EXPECT_TRUE(s.fresh);
    if (!allow_shared) {
      EXPECT_FALSE(s.shared);
    }
    ASSERT_NE(s.pixels, nullptr);
    std::copy(px.begin(), px.end(), s.pixels);
    xf::surface_reserve(s, d_, kSw, kSh, allow_shared);
    EXPECT_FALSE(s.fresh);
    ASSERT_TRUE(std::equal(px.begin(), px.end(), s.pixels)) << "the pixels were not kept";
    XClearWindow(d_, w_);
    ASSERT_TRUE(xf::surface_put(s, w_, gc_, 10, 5, 30, 20, 60, 70));
    XSync(d_, False);
    const std::vector<uint32_t> got = window();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool inside = x >= 60 && x < 90 && y >= 70 && y < 90;
        const uint32_t want =
            inside ? px[static_cast<size_t>(y - 70 + 5) * kSw + (x - 60 + 10)] : 0u;
        ASSERT_EQ(got[static_cast<size_t>(y) * kW + x], want) << x << ", " << y;
      }
    xf::surface_settle(s);
    xf::surface_reserve(s, d_, kSw, kSh + 1, allow_shared);
    EXPECT_TRUE(s.fresh);
    xf::surface_release(s);
    EXPECT_EQ(s.pixels, nullptr);
    EXPECT_FALSE(s.shared);
  }
}

TEST(CardInk, TheInkedRectangleHoldsEveryPixelThatIsNotTransparent) {
  xf::design_ref() = xf::Design();
  for (double shadow : {1.0, 0.0}) {
    SCOPED_TRACE(shadow);
    const xf::CardSpec spec =
        xf::make_card_spec(60, 30, 8, kTop, kBottom, kBorder, shadow, nullptr);
    xf::CachedCard c;
    c.pixels = xf::render_card_rgba(spec, c.w, c.h);
    xf::find_card_ink(c);
    ASSERT_GT(c.ink_w, 0);
    int x0 = c.w, y0 = c.h, x1 = -1, y1 = -1;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        if (c.pixels[static_cast<size_t>(y) * c.w + x] >> 24) {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x);
          y1 = std::max(y1, y);
        }
    EXPECT_EQ(c.ink_x, x0);
    EXPECT_EQ(c.ink_y, y0);
    EXPECT_EQ(c.ink_x + c.ink_w, x1 + 1);
    EXPECT_EQ(c.ink_y + c.ink_h, y1 + 1);
    EXPECT_LT(c.ink_w, c.w) << "the margin holds no shadow at all";
  }
  xf::CachedCard empty;
  empty.w = 3;
  empty.h = 2;
  empty.pixels.assign(6, 0x00FFFFFFu);
  xf::find_card_ink(empty);
  EXPECT_EQ(empty.ink_w, 0);
  EXPECT_EQ(empty.ink_h, 0);
}

}  // namespace
