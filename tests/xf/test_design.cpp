// The design record's rules: whether rounded styling is active, corner radii, the rounded
// hit test and the polished colours.
#include <gtest/gtest.h>

#include "quelt/xf/design.h"
#include "tests/xf/x_fixture.h"

namespace {

class Design : public ::testing::Test {
 protected:
  void SetUp() override {
    xf::design_ref() = xf::Design();
    xft::set_env("QUELT_ROUNDED", nullptr);
  }
  void TearDown() override { xft::set_env("QUELT_ROUNDED", nullptr); }
};

TEST_F(Design, InitialRecord) {
  const xf::Design& d = xf::design_ref();
  EXPECT_FALSE(d.enabled);
  EXPECT_EQ(d.base_radius, 16);
  EXPECT_EQ(d.card_border, 1);
  EXPECT_EQ(d.shadow_offset, 6);
  EXPECT_EQ(d.shadow_blur, 16);
  EXPECT_DOUBLE_EQ(d.shadow_strength, 0.45);
  EXPECT_DOUBLE_EQ(d.radius_scale_large, 1.1);
  EXPECT_DOUBLE_EQ(d.radius_scale_small, 0.5);
  EXPECT_DOUBLE_EQ(d.text_inset_scale, 0.9);
  EXPECT_DOUBLE_EQ(d.lighten, 0.07);
  EXPECT_DOUBLE_EQ(d.darken, 0.05);
  EXPECT_EQ(d.backdrop, (Srgb{13, 17, 23}));
  EXPECT_EQ(&xf::design_ref(), &d);
}

TEST_F(Design, RoundedStylingSwitch) {
  EXPECT_FALSE(xf::rounded_active());
  xf::design_ref().enabled = true;
  EXPECT_TRUE(xf::rounded_active());
  struct {
    const char* value;
    bool active;
  } cases[] = {{"0", false}, {"off", false}, {"OFF", true},
               {"00", true}, {"1", true},    {"on", true}};
  for (const auto& c : cases) {
    xft::set_env("QUELT_ROUNDED", c.value);
    EXPECT_EQ(xf::rounded_active(), c.active) << c.value;
  }
}

TEST_F(Design, RadiusFor) {
  struct {
    int w, h, font, want;
  } cases[] = {
      {299, 89, 0, 8},    {300, 20, 0, 10},   {40, 40, 60, 20},   {100, 34, 13, 8},
      {920, 160, 13, 18}, {100, 90, 0, 18},   {5, 3, 0, 1},       {0, 50, 0, 0},
      {-4, 50, 0, 0},     {300, 200, 40, 44}, {300, 200, 24, 26}, {10, 10, 30, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xf::radius_for(c.w, c.h, c.font), c.want) << c.w << "x" << c.h << " font " << c.font;
  }
  xf::design_ref().base_radius = 30;
  EXPECT_EQ(xf::radius_for(200, 60, 0), 15);
}

TEST_F(Design, ControlRadius) {
  EXPECT_EQ(xf::control_radius(16, 16, 13), 8);
  EXPECT_EQ(xf::control_radius(400, 200, 13), 8);  // controls never take the large factor
  EXPECT_EQ(xf::control_radius(10, 40, 0), 5);
  EXPECT_EQ(xf::control_radius(100, 100, 50), 20);
  EXPECT_EQ(xf::control_radius(-2, 10, 0), 0);
}

TEST_F(Design, RoundedContains) {
  xf::design_ref().enabled = true;
  const int x1 = 10, y1 = 20, x2 = 110, y2 = 120;
  struct {
    int px, py;
    bool in;
  } cases[] = {
      {x1, y1, false}, {x1 + 2, y1 + 2, false}, {x1 + 3, y1 + 3, true},  {x1, y1 + 10, true},
      {x2, y2, false}, {x2 - 3, y2 - 3, true},  {x2 - 2, y1 + 2, false}, {x1 + 3, y2 - 3, true},
      {60, 70, true},  {x1 - 1, 70, false},     {x2 + 1, 70, false},     {60, y2 + 1, false},
      {x2, 70, true},  {60, y2, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xf::rounded_contains(c.px, c.py, x1, y1, x2, y2, 10), c.in) << c.px << ", " << c.py;
  }
  // The radius is limited to half the smaller side: a 20-high box with radius 50 acts as 10.
  EXPECT_FALSE(xf::rounded_contains(0, 0, 0, 0, 100, 20, 50));
  EXPECT_TRUE(xf::rounded_contains(3, 3, 0, 0, 100, 20, 50));
  EXPECT_TRUE(xf::rounded_contains(x1, y1, x1, y1, x2, y2, 0));
  // Switched off: the inclusive rectangle test.
  xft::set_env("QUELT_ROUNDED", "off");
  EXPECT_TRUE(xf::rounded_contains(x1, y1, x1, y1, x2, y2, 10));
  EXPECT_TRUE(xf::rounded_contains(x2, y2, x1, y1, x2, y2, 10));
  EXPECT_FALSE(xf::rounded_contains(x2 + 1, y2, x1, y1, x2, y2, 10));
  xft::set_env("QUELT_ROUNDED", nullptr);
  xf::design_ref().enabled = false;
  EXPECT_TRUE(xf::rounded_contains(x1, y1, x1, y1, x2, y2, 10));
}

TEST_F(Design, PolishedColours) {
  // top: lround((255 - c) * 0.07 + c); bottom: lround(c - c * 0.05).
  EXPECT_EQ(xf::polished_top(Srgb{0, 100, 255}), (Srgb{18, 111, 255}));
  EXPECT_EQ(xf::polished_bottom(Srgb{0, 100, 255}), (Srgb{0, 95, 242}));
  EXPECT_EQ(xf::polished_top(Srgb{10, 50, 250}), (Srgb{27, 64, 250}));     // 27.15, 64.35, 250.35
  EXPECT_EQ(xf::polished_bottom(Srgb{10, 50, 250}), (Srgb{10, 48, 238}));  // 9.5, 47.5, 237.5
}

}  // namespace
