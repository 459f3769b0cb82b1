// draw_card where the window cannot serve it: a 16-bit server (refused before the cache),
// a window that is not viewable and one partly off the screen (the read-back fails with
// BadMatch, the toolkit's error handler records it and the card is composed over the backdrop);
// the blend's reads of the window pixels, counted through an image's own get_pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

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

  xft::RefImage card = xft::reference_card(
      xft::card_spec(100, 34, 8, 0.45, kTop, kBottom, kBorder, backdrop), false);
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

std::vector<std::pair<int, int>>& window_reads() {
  static std::vector<std::pair<int, int>> reads;
  return reads;
}

unsigned long counting_get_pixel(XImage*, int x, int y) {
  window_reads().emplace_back(x, y);
  return 0xAA000000ul | static_cast<unsigned long>(x * 40 + 1) << 16 |
         static_cast<unsigned long>(y * 90 + 2) << 8 | 0x33;
}

TEST(CompositeCard, OpaquePixelsNeverReadTheWindow) {
  xf::CachedCard card;
  card.w = 5;
  card.h = 3;
  card.pad = 0;
  card.pixels = {0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030,
                 0xFF000000, 0x00ABCDEF, 0x80FF0000, 0xFF000001, 0x01FFFFFF,
                 0xFF000000, 0xFE123456, 0xFFFFFFFF, 0x7F00FF00, 0x00000000};
  // A read-back that is not 32-bit little-endian goes through XGetPixel.
  XImage under;
  std::memset(&under, 0, sizeof under);
  under.width = 4;
  under.height = 2;
  under.bits_per_pixel = 24;
  under.byte_order = MSBFirst;
  under.f.get_pixel = counting_get_pixel;
  window_reads().clear();
  std::vector<uint32_t> out(8);
  // The 4 x 2 block at image position (1, 1).
  xf::composite_card(card, 1, 1, &under, out.data(), 4, 2);
  const std::vector<std::pair<int, int>> want_reads = {{0, 0}, {1, 0}, {3, 0},
                                                       {0, 1}, {2, 1}, {3, 1}};
  EXPECT_EQ(window_reads(), want_reads);
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 4; ++col) {
      const uint32_t s = card.pixels[static_cast<size_t>(row + 1) * 5 + col + 1];
      const uint32_t p = static_cast<uint32_t>(counting_get_pixel(&under, col, row));
      EXPECT_EQ(out[static_cast<size_t>(row) * 4 + col], xft::ref_over(s, p)) << col << ", " << row;
    }
  }
  window_reads().clear();
}

TEST(CompositeCard, ThirtyTwoBitLittleEndianRowsAreReadWithTheirStride) {
  xf::CachedCard card;
  card.w = 3;
  card.h = 2;
  card.pad = 0;
  card.pixels = {0x80FF0000, 0x00000000, 0xFF010203, 0x40FFFFFF, 0xC0000080, 0x01010101};
  // Rows of 3 pixels padded to 5 words; the top byte of the window pixels is dropped.
  uint32_t data[10] = {0xFF102030, 0xFF405060, 0xFF708090, 0xDEAD, 0xDEAD,
                       0x11223344, 0x55667788, 0x99AABBCC, 0xDEAD, 0xDEAD};
  XImage under;
  std::memset(&under, 0, sizeof under);
  under.width = 3;
  under.height = 2;
  under.bits_per_pixel = 32;
  under.byte_order = LSBFirst;
  under.bytes_per_line = 20;
  under.data = reinterpret_cast<char*>(data);
  std::vector<uint32_t> out(6);
  xf::composite_card(card, 0, 0, &under, out.data(), 3, 2);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(out[static_cast<size_t>(k)], xft::ref_over(card.pixels[static_cast<size_t>(k)],
                                                         data[(k / 3) * 5 + k % 3] & 0xFFFFFF))
        << k;
  }
  EXPECT_EQ(out[1], 0x405060u);  // transparent: the window pixel, top byte cleared
  EXPECT_EQ(out[2], 0x010203u);  // opaque: the card pixel
}

// Every alpha against varied colours, in rows whose width leaves a remainder after blocks of
// four, with a padded stride, and over the read pixels in place (as the shared-memory path
// blends): each result is the per-case rule's.
TEST(CompositeCard, EveryAlphaBlendsByThePerCaseRuleIntoABufferAndInPlace) {
  const int w = 259, h = 3, stride_words = 263;
  xf::CachedCard card;
  card.w = w;
  card.h = h;
  card.pixels.resize(static_cast<size_t>(w) * h);
  std::vector<uint32_t> window(static_cast<size_t>(stride_words) * h);
  uint32_t x = 12345;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      // Row 0 walks every alpha; rows 1 and 2 mix runs of opaque and transparent pixels.
      uint32_t a = j == 0 ? static_cast<uint32_t>(i % 256) : (i / 8 % 3 == 0 ? 255u : next() >> 24);
      if (j == 2 && i % 5 == 0) a = 0;
      card.pixels[static_cast<size_t>(j) * w + i] = a << 24 | (next() & 0xFFFFFF);
    }
    for (int i = 0; i < stride_words; ++i)
      window[static_cast<size_t>(j) * stride_words + i] = next();
  }
  XImage under;
  std::memset(&under, 0, sizeof under);
  under.width = w;
  under.height = h;
  under.bits_per_pixel = 32;
  under.byte_order = LSBFirst;
  under.bytes_per_line = stride_words * 4;
  under.data = reinterpret_cast<char*>(window.data());
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  xf::composite_card(card, 0, 0, &under, out.data(), w, h);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      ASSERT_EQ(out[static_cast<size_t>(j) * w + i],
                xft::ref_over(card.pixels[static_cast<size_t>(j) * w + i],
                              window[static_cast<size_t>(j) * stride_words + i]))
          << i << ", " << j;
    }
  }
  // In place: rows of exactly w words, the result written over them.
  std::vector<uint32_t> packed(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      packed[static_cast<size_t>(j) * w + i] = window[static_cast<size_t>(j) * stride_words + i];
  under.bytes_per_line = w * 4;
  under.data = reinterpret_cast<char*>(packed.data());
  xf::composite_card(card, 0, 0, &under, packed.data(), w, h);
  EXPECT_EQ(packed, out);
}

}  // namespace
