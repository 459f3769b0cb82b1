// draw_card where the window cannot serve it: a 16-bit server (refused before the cache),
// a window that is not viewable and one partly off the screen (the read-back fails with
// BadMatch, the toolkit's error handler records it and the card is composed over the backdrop).
#include <gtest/gtest.h>

#include "quelt/runtime/x_errors.h"
#include "quelt/xf/card.h"
#include "quelt/xf/design.h"
#include "tests/support/xvfb.h"
#include "tests/xf/card_reference.h"
#include "tests/xf/x_fixture.h"

namespace {

const Srgb kTop{60, 120, 220};
const Srgb kBottom{20, 50, 150};
const Srgb kBorder{200, 210, 230};

TEST(DrawCardRefused, SixteenBitVisualReturnsFalseBeforeTheCache) {
  qtest::XvfbServer s16;
  std::string err;
  ASSERT_TRUE(qtest::start_xvfb(&s16, "640x480x16", &err)) << err;
  Display* d = XOpenDisplay(s16.display.c_str());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(DefaultDepth(d, DefaultScreen(d)), 16);
  Window w = xft::make_window(d, 200, 100);
  GC gc = XCreateGC(d, w, 0, nullptr);
  xft::fill(d, w, 0xF800, 0, 0, 200, 100);  // pure red at 5-6-5
  xf::card_cache().clear();
  EXPECT_FALSE(xf::draw_card(d, w, gc, 20, 20, 120, 54, 8, kTop, kBottom, kBorder, 1.0, nullptr));
  EXPECT_TRUE(xf::card_cache().empty());
  EXPECT_EQ(xft::get_pixel(d, w, 70, 37), 0xF800u);
  XFreeGC(d, gc);
  XCloseDisplay(d);
  qtest::stop_xvfb(&s16);
}

class DrawCardUnreadable : public ::testing::Test {
 protected:
  void SetUp() override {
    quelt_install_x_error_handler();
    d_ = xft::open_display();
    ASSERT_NE(d_, nullptr);
    xf::design_ref() = xf::Design();
  }
  void TearDown() override {
    if (d_) XCloseDisplay(d_);
  }
  Display* d_ = nullptr;
};

TEST_F(DrawCardUnreadable, UnmappedWindowTakesTheOpaquePath) {
  Window w = xft::make_window(d_, 200, 100, /*map=*/false);
  GC gc = XCreateGC(d_, w, 0, nullptr);
  const unsigned long errors = quelt_x_error_count();
  EXPECT_TRUE(xf::draw_card(d_, w, gc, 20, 20, 120, 54, 8, kTop, kBottom, kBorder, 1.0, nullptr));
  XSync(d_, False);
  EXPECT_EQ(quelt_x_error_count(), errors + 1);
  EXPECT_EQ(quelt_x_last_error().error_code, BadMatch);
  EXPECT_EQ(quelt_x_last_error().request_code, 73);  // X_GetImage
  XFreeGC(d_, gc);
}

TEST_F(DrawCardUnreadable, WindowPartlyOffScreenGetsTheCardOverTheBackdrop) {
  // The window's left 100 columns lie off the screen: a read-back that includes them fails.
  Window w = xft::make_window(d_, 300, 120, /*map=*/true, -100, 0);
  GC gc = XCreateGC(d_, w, 0, nullptr);
  xft::fill(d_, w, 0xFFFFFF, 0, 0, 300, 120);
  const Srgb backdrop{1, 2, 3};
  const unsigned long errors = quelt_x_error_count();
  ASSERT_TRUE(xf::draw_card(d_, w, gc, 90, 30, 190, 64, 8, kTop, kBottom, kBorder, 1.0, &backdrop));
  XSync(d_, False);
  EXPECT_EQ(quelt_x_error_count(), errors + 1);

  xft::RefImage card =
      xft::reference_card(xft::card_spec(100, 34, 8, 0.45, kTop, kBottom, kBorder, backdrop), false);
  // Read back the on-screen part of the image: window columns 100 .. 90 - 24 + card.w.
  const int ox = 90 - card.pad, oy = 30 - card.pad;
  const int cols = ox + card.w - 100;
  std::vector<uint32_t> got = xft::get_pixels(d_, w, 100, oy, cols, card.h);
  for (int j = 0; j < card.h; ++j) {
    for (int i = 0; i < cols; ++i) {
      ASSERT_EQ(got[static_cast<size_t>(j) * cols + i],
                card.px[static_cast<size_t>(j) * card.w + (100 - ox + i)])
          << i << ", " << j;
    }
  }
  XFreeGC(d_, gc);
}

}  // namespace
