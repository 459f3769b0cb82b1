// The shape helpers read back from the server: plain fills with their four corner arcs,
// outlines, the outline skipped after a card fill, polished surfaces and shells.
#include <gtest/gtest.h>

#include <cmath>

#include "quelt/xf/card.h"
#include "quelt/xf/shapes.h"
#include "tests/xf/x_fixture.h"

namespace {

constexpr uint32_t kBack = 0xFFFFFF;
constexpr uint32_t kFill = 0xFF0000;
constexpr uint32_t kLine = 0x0000FF;

SStyle plain_style(int radius, int border_width) {
  SStyle s;
  s.bg = kFill;
  s.border = kLine;
  s.bg_rgb = {255, 0, 0};
  s.border_rgb = {0, 0, 255};
  s.has_rgb = true;
  s.radius = radius;
  s.border_width = border_width;
  return s;
}

// The row colour of a card at card-local row y, from its top and bottom colours.
uint32_t row_colour(Srgb top, Srgb bottom, int y, int h) {
  const double t = static_cast<double>(y) / (h - 1);
  auto ch = [t](int a, int b) { return static_cast<uint32_t>(std::lround(a + (b - a) * t)); };
  return ch(top.r, bottom.r) << 16 | ch(top.g, bottom.g) << 8 | ch(top.b, bottom.b);
}

Srgb lighter(Srgb c) {
  auto ch = [](int v) { return static_cast<int>(std::lround((255 - v) * 0.07 + v)); };
  return {ch(c.r), ch(c.g), ch(c.b)};
}
Srgb darker(Srgb c) {
  auto ch = [](int v) { return static_cast<int>(std::lround(v - v * 0.05)); };
  return {ch(c.r), ch(c.g), ch(c.b)};
}

class Shapes : public xft::DisplayTest {
 protected:
  void SetUp() override {
    ASSERT_NE(d_, nullptr);
    xf::design_ref() = xf::Design();
    xft::set_env("QUELT_ROUNDED", nullptr);
    win_ = xft::make_window(d_, 240, 160);
    gc_ = XCreateGC(d_, win_, 0, nullptr);
    xft::fill(d_, win_, kBack, 0, 0, 240, 160);
  }
  void TearDown() override {
    XFreeGC(d_, gc_);
    XDestroyWindow(d_, win_);
    xft::set_env("QUELT_ROUNDED", nullptr);
  }
  uint32_t at(int x, int y) { return xft::get_pixel(d_, win_, x, y); }
  std::vector<uint32_t> all() { return xft::get_pixels(d_, win_, 0, 0, 240, 160); }
  bool near_has(int x, int y, uint32_t v) {
    std::vector<uint32_t> px = xft::get_pixels(d_, win_, x - 1, y - 1, 3, 3);
    for (uint32_t p : px) {
      if (p == v) return true;
    }
    return false;
  }

  Window win_ = 0;
  GC gc_ = nullptr;
};

TEST_F(Shapes, PlainFillHasFourRoundCorners) {
  const int x1 = 20, y1 = 30, x2 = 120, y2 = 90;
  EXPECT_FALSE(xf::fill_rounded_rect(d_, win_, gc_, plain_style(10, 1), x1, y1, x2, y2));
  // The corners themselves stay clear; three pixels in along the diagonal each arc fills.
  const int corners[4][4] = {
      {x1, y1, 1, 1}, {x2 - 1, y1, -1, 1}, {x2 - 1, y2 - 1, -1, -1}, {x1, y2 - 1, 1, -1}};
  for (const auto& c : corners) {
    EXPECT_EQ(at(c[0], c[1]), kBack) << c[0] << ", " << c[1];
    EXPECT_EQ(at(c[0] + 3 * c[2], c[1] + 3 * c[3]), kFill) << c[0] << ", " << c[1];
    EXPECT_EQ(at(c[0] + 10 * c[2], c[1]), kFill);  // where the straight edge starts
    EXPECT_EQ(at(c[0], c[1] + 10 * c[3]), kFill);
  }
  // Exactly x1 <= x < x2, y1 <= y < y2.
  EXPECT_EQ(at(70, 60), kFill);
  EXPECT_EQ(at(x1 - 1, 60), kBack);
  EXPECT_EQ(at(x2, 60), kBack);
  EXPECT_EQ(at(x2 - 1, 60), kFill);
  EXPECT_EQ(at(70, y1 - 1), kBack);
  EXPECT_EQ(at(70, y2), kBack);
  EXPECT_EQ(at(70, y2 - 1), kFill);
}

TEST_F(Shapes, PlainFillWithoutRoomForCornersIsARectangle) {
  xf::fill_rounded_rect(d_, win_, gc_, plain_style(6, 1), 20, 30, 120, 42);  // 2r = h
  xf::fill_rounded_rect(d_, win_, gc_, plain_style(0, 1), 20, 60, 60, 80);
  for (int p : {at(20, 30), at(119, 30), at(119, 41), at(20, 41), at(20, 60), at(59, 79)}) {
    EXPECT_EQ(static_cast<uint32_t>(p), kFill);
  }
  EXPECT_EQ(at(20, 42), kBack);
}

TEST_F(Shapes, PlainOutlines) {
  xf::draw_rounded_outline(d_, win_, gc_, plain_style(0, 1), 10, 10, 50, 40);
  // A rectangle outline covers x1..x2 and y1..y2 inclusive.
  EXPECT_EQ(at(10, 10), kLine);
  EXPECT_EQ(at(50, 40), kLine);
  EXPECT_EQ(at(30, 10), kLine);
  EXPECT_EQ(at(30, 25), kBack);

  const int x1 = 80, y1 = 20, x2 = 200, y2 = 120, r = 12;
  xf::draw_rounded_outline(d_, win_, gc_, plain_style(r, 1), x1, y1, x2, y2);
  EXPECT_EQ(at(x1, y1), kBack);
  EXPECT_EQ(at(x2, y2), kBack);
  EXPECT_EQ(at(140, y1), kLine);
  EXPECT_EQ(at(140, y2), kLine);
  EXPECT_EQ(at(x1, 70), kLine);
  EXPECT_EQ(at(x2, 70), kLine);
  EXPECT_EQ(at(140, 70), kBack);
  // Each corner arc passes near 45 degrees: r - r / sqrt(2) = 3.5 pixels in from the corner.
  EXPECT_TRUE(near_has(x1 + 4, y1 + 4, kLine));
  EXPECT_TRUE(near_has(x2 - 4, y1 + 4, kLine));
  EXPECT_TRUE(near_has(x2 - 4, y2 - 4, kLine));
  EXPECT_TRUE(near_has(x1 + 4, y2 - 4, kLine));
  // The style's border width is the line width: 3 pixels centred on the line.
  xft::fill(d_, win_, kBack, 0, 0, 240, 160);
  xf::draw_rounded_outline(d_, win_, gc_, plain_style(r, 3), x1, y1, x2, y2);
  EXPECT_EQ(at(140, y1 - 1), kLine);
  EXPECT_EQ(at(140, y1 + 1), kLine);
  EXPECT_EQ(at(140, y1 + 2), kBack);
  EXPECT_EQ(at(140, y1 - 2), kBack);
}

TEST_F(Shapes, OutlineAfterACardFill) {
  xf::design_ref().enabled = true;
  const int x1 = 30, y1 = 40, x2 = 150, y2 = 80;
  const bool card = xf::fill_rounded_rect(d_, win_, gc_, plain_style(8, 1), x1, y1, x2, y2);
  ASSERT_TRUE(card);
  std::vector<uint32_t> after_fill = all();
  // Width 1: the card's border band stands for the outline.
  xf::draw_rounded_outline(d_, win_, gc_, plain_style(8, 1), x1, y1, x2, y2, card);
  EXPECT_EQ(all(), after_fill);
  // Without the card, the same outline draws.
  xf::draw_rounded_outline(d_, win_, gc_, plain_style(8, 1), x1, y1, x2, y2);
  EXPECT_EQ(at(90, y1), kLine);

  // Width 2 always draws.
  xft::fill(d_, win_, kBack, 0, 0, 240, 160);
  ASSERT_TRUE(xf::fill_rounded_rect(d_, win_, gc_, plain_style(8, 2), x1, y1, x2, y2));
  xf::draw_rounded_outline(d_, win_, gc_, plain_style(8, 2), x1, y1, x2, y2, true);
  EXPECT_EQ(at(90, y1), kLine);
  EXPECT_EQ(at(x1, 60), kLine);
}

TEST_F(Shapes, CardFillUsesPolishedColours) {
  xf::design_ref().enabled = true;
  SStyle s = plain_style(3, 1);
  s.bg_rgb = {40, 80, 120};
  EXPECT_TRUE(xf::fill_rounded_rect(d_, win_, gc_, s, 20, 20, 120, 54));
  EXPECT_EQ(at(70, 37), row_colour(lighter(s.bg_rgb), darker(s.bg_rgb), 17, 34));
  // Style without colours, or styling switched off: plain.
  s.has_rgb = false;
  EXPECT_FALSE(xf::fill_rounded_rect(d_, win_, gc_, s, 20, 60, 120, 94));
  EXPECT_EQ(at(70, 77), kFill);
  s.has_rgb = true;
  xft::set_env("QUELT_ROUNDED", "off");
  EXPECT_FALSE(xf::fill_rounded_rect(d_, win_, gc_, s, 20, 100, 120, 134));
  EXPECT_EQ(at(70, 117), kFill);
  EXPECT_EQ(at(20, 100), kBack);  // the plain corner arc of radius 3 leaves (x1, y1) clear
}

TEST_F(Shapes, PolishedSurfaces) {
  SStyle s = plain_style(0, 1);
  s.bg_rgb = {200, 100, 50};
  s.border_rgb = {10, 20, 30};
  // Plain: fill and outline.
  xf::draw_polished(d_, win_, gc_, s, 20, 20, 120, 54);
  EXPECT_EQ(at(70, 37), kFill);
  EXPECT_EQ(at(20, 20), kLine);
  // Card with a shadow: the straight left edge is an even mix of row and border colour.
  xf::design_ref().enabled = true;
  xft::fill(d_, win_, kBack, 0, 0, 240, 160);
  xf::draw_polished_control(d_, win_, gc_, s, 20, 40, 120, 74);
  const uint32_t row = row_colour(lighter(s.bg_rgb), darker(s.bg_rgb), 17, 34);
  EXPECT_EQ(at(70, 57), row);
  auto mix = [](uint32_t p, int c, int shift) {
    const int pc = static_cast<int>((p >> shift) & 255);
    return static_cast<uint32_t>(std::lround(pc + (c - pc) * 0.5)) << shift;
  };
  EXPECT_EQ(at(20, 57), mix(row, 10, 16) | mix(row, 20, 8) | mix(row, 30, 0));
  // The shadow darkens the white window below the card.
  const uint32_t below = at(70, 74 + 4);
  EXPECT_NE(below, kBack);
  EXPECT_EQ(below & 0xFF, (below >> 8) & 0xFF);  // grey: black shadow over white
}

TEST_F(Shapes, ShellWithStyleWhite) {
  SStyle s = plain_style(0, 1);
  s.bg_rgb = {40, 80, 120};
  const Srgb white{255, 255, 255};
  XSetForeground(d_, gc_, 0x00FF00);
  // Not enabled: a plain fill with the GC's foreground.
  EXPECT_FALSE(xf::draw_shell(d_, win_, gc_, s, white, true, 1.0, 10, 10, 110, 60, true));
  EXPECT_EQ(at(10, 10), 0x00FF00u);
  EXPECT_EQ(at(109, 59), 0x00FF00u);
  // Enabled: white becomes the style's background.
  xf::design_ref().enabled = true;
  EXPECT_TRUE(xf::draw_shell(d_, win_, gc_, s, white, true, 1.0, 120, 10, 220, 60, true));
  EXPECT_EQ(at(170, 35), row_colour(lighter(s.bg_rgb), darker(s.bg_rgb), 25, 50));
  // Without style_white the colour is used as given.
  EXPECT_TRUE(xf::draw_shell(d_, win_, gc_, s, white, true, 1.0, 120, 90, 220, 140, false));
  EXPECT_EQ(at(170, 115), row_colour(lighter(white), darker(white), 25, 50));
  // Not polished: plain fill.
  EXPECT_FALSE(xf::draw_shell(d_, win_, gc_, s, white, false, 1.0, 10, 90, 110, 140, true));
  EXPECT_EQ(at(10, 90), 0x00FF00u);
}

TEST_F(Shapes, ShellBorderWithoutStyleColours) {
  xf::design_ref().enabled = true;
  SStyle s = plain_style(0, 1);
  s.has_rgb = false;
  const Srgb c{100, 200, 50};
  ASSERT_TRUE(xf::draw_shell(d_, win_, gc_, s, c, true, 0.0, 20, 20, 220, 120, false));
  // Border = c darkened by 22 %: (78, 156, 39); left edge mid-row mixes it evenly with the row.
  const uint32_t row = row_colour(lighter(c), darker(c), 50, 100);
  const int border[3] = {78, 156, 39};
  uint32_t want = 0;
  for (int k = 0; k < 3; ++k) {
    const int shift = 16 - 8 * k;
    const int rc = static_cast<int>((row >> shift) & 255);
    want |= static_cast<uint32_t>(std::lround(rc + (border[k] - rc) * 0.5)) << shift;
  }
  EXPECT_EQ(at(20, 70), want);
}

}  // namespace
