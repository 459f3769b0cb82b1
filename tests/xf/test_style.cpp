// The style registry on the test server: registration (colours through the cache, the
// low-8-bit rule, fonts and their fallbacks), lookup by name and the default style.
#include <gtest/gtest.h>

#include "quelt/xf/caches.h"
#include "quelt/xf/style.h"
#include "tests/xf/x_fixture.h"

namespace {

class Styles : public xft::RegistryTest {
 protected:
  void add(const std::string& name, Srgb bg, const std::string& font = "fixed") {
    reg_.add_style_ex(name, bg, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, 4, 2, font);
  }
};

void expect_empty_style(const SStyle& s) {
  EXPECT_EQ(s.bg, 0u);
  EXPECT_EQ(s.active_bg, 0u);
  EXPECT_EQ(s.border, 0u);
  EXPECT_EQ(s.fg, 0u);
  for (const Srgb& c : {s.bg_rgb, s.active_bg_rgb, s.border_rgb, s.fg_rgb}) EXPECT_EQ(c, Srgb());
  EXPECT_FALSE(s.has_rgb);
  EXPECT_EQ(s.radius, 0);
  EXPECT_EQ(s.border_width, 1);
  EXPECT_EQ(s.font, nullptr);
  EXPECT_TRUE(s.name.empty());
}

TEST_F(Styles, EmptyStyleAndEmptyRegistry) {
  expect_empty_style(SStyle());
  SStyle_Manager empty;
  EXPECT_EQ(empty.default_index, 0);
  EXPECT_EQ(empty.display, nullptr);
  expect_empty_style(empty.resolve(""));
  expect_empty_style(empty.resolve("default"));
  empty.default_index = 3;
  expect_empty_style(empty.resolve("x"));
}

TEST_F(Styles, RegistrationFillsTheStyle) {
  add("button", {10, 20, 30});
  ASSERT_EQ(reg_.styles.size(), 1u);
  const SStyle s = reg_.resolve("button");
  EXPECT_EQ(s.name, "button");
  EXPECT_TRUE(s.has_rgb);
  EXPECT_EQ(s.bg_rgb, (Srgb{10, 20, 30}));
  EXPECT_EQ(s.active_bg_rgb, (Srgb{1, 2, 3}));
  EXPECT_EQ(s.border_rgb, (Srgb{4, 5, 6}));
  EXPECT_EQ(s.fg_rgb, (Srgb{7, 8, 9}));
  EXPECT_EQ(s.radius, 4);
  EXPECT_EQ(s.border_width, 2);
  // 24-bit TrueColor: the pixel is the colour itself.
  EXPECT_EQ(s.bg, 0x0A141Eu);
  EXPECT_EQ(s.active_bg, 0x010203u);
  EXPECT_EQ(s.border, 0x040506u);
  EXPECT_EQ(s.fg, 0x070809u);
}

TEST_F(Styles, OutOfRangeColourAllocatesItsLowBitsAndKeepsTheTriple) {
  add("odd", {300, -1, 255});
  ASSERT_EQ(reg_.styles.size(), 1u);
  const SStyle s = reg_.resolve("odd");
  EXPECT_EQ(s.bg_rgb, (Srgb{300, -1, 255}));
  EXPECT_EQ(s.bg, xf::alloc_color_cached(d_, reg_.screen, 44, 255, 255));
  EXPECT_EQ(s.bg, 0x2CFFFFu);
}

TEST_F(Styles, LookupByNameAndTheDefaultStyle) {
  add("first", {1, 1, 1});
  add("dup", {2, 2, 2});
  add("dup", {3, 3, 3});
  add("default", {4, 4, 4});
  ASSERT_EQ(reg_.styles.size(), 4u);
  EXPECT_EQ(reg_.resolve("dup").bg_rgb, (Srgb{2, 2, 2}));  // the first one wins
  EXPECT_EQ(reg_.resolve("first").bg_rgb, (Srgb{1, 1, 1}));
  EXPECT_EQ(reg_.resolve("Default").bg_rgb, (Srgb{1, 1, 1}));  // byte for byte: unknown
  reg_.default_index = 3;
  EXPECT_EQ(reg_.resolve("").name, "default");
  EXPECT_EQ(reg_.resolve("nothing").name, "default");
  EXPECT_EQ(reg_.default_index, 3);
  // The registry hands out copies.
  SStyle copy = reg_.resolve("first");
  copy.bg = 12345;
  EXPECT_NE(reg_.resolve("first").bg, 12345u);
}

TEST_F(Styles, OutOfRangeDefaultIndexIsRepaired) {
  add("a", {1, 1, 1});
  add("b", {2, 2, 2});
  reg_.default_index = 5;
  EXPECT_EQ(reg_.resolve("unknown").name, "a");
  EXPECT_EQ(reg_.default_index, 0);
  reg_.default_index = -1;
  EXPECT_EQ(reg_.resolve("").name, "a");
  EXPECT_EQ(reg_.default_index, 0);
  // A name that is found leaves the index alone.
  reg_.default_index = 9;
  EXPECT_EQ(reg_.resolve("b").name, "b");
  EXPECT_EQ(reg_.default_index, 9);
}

TEST_F(Styles, FontsOutliveTheRegistry) {
  SStyle_Manager* reg = new SStyle_Manager;
  reg->display = d_;
  reg->add_style_ex("x", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0, 1, "fixed");
  XFontStruct* font = reg->styles.at(0).font;
  delete reg;
  // The font belongs to the cache and is still usable.
  EXPECT_EQ(xf::load_font_cached(d_, "fixed"), font);
  EXPECT_GT(xf::text_width_cached(font, "abc"), 0);
}

}  // namespace
