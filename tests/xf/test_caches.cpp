// The resource caches on the test server: the QUELT_NO_CACHE switch, fonts by name, text
// widths by font id (and the flush past 8192 entries), colours by their low 8 bits.
#include <gtest/gtest.h>

#include "quelt/xf/caches.h"
#include "quelt/xf/caches_internal.h"
#include "tests/xf/x_fixture.h"

namespace {

class Caches : public xft::DisplayTest {
 protected:
  void SetUp() override {
    ASSERT_NE(d_, nullptr);
    xft::set_env("QUELT_NO_CACHE", nullptr);
    xf::no_cache() = xf::kCacheUndecided;
    xf::text_width_cache().clear();
    xf::color_cache().clear();
  }
  void TearDown() override {
    xft::set_env("QUELT_NO_CACHE", nullptr);
    xf::no_cache() = xf::kCacheUndecided;
  }
};

TEST_F(Caches, NoCacheSwitch) {
  struct {
    const char* value;
    int want;
  } cases[] = {{nullptr, 0}, {"1", 1},  {"on", 1},  {"0", 0},   {"ON", 0},   {"On", 0},
               {" 1", 0},    {"1 ", 0}, {"on ", 0}, {"yes", 0}, {"true", 0}, {"11", 0}};
  for (const auto& c : cases) {
    xft::set_env("QUELT_NO_CACHE", c.value);
    xf::no_cache() = xf::kCacheUndecided;
    EXPECT_EQ(xf::caching_enabled(), c.want == 0) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(xf::no_cache(), c.want) << (c.value ? c.value : "(unset)");
  }
  // Decided once: later changes of the variable do not count.
  xft::set_env("QUELT_NO_CACHE", "1");
  EXPECT_EQ(xf::no_cache(), 0);
  EXPECT_TRUE(xf::caching_enabled());
}

TEST_F(Caches, SwitchedOffTheCachesStayEmpty) {
  xft::set_env("QUELT_NO_CACHE", "on");
  xft::release_cached_fonts(d_);
  XFontStruct* f = xf::load_font_cached(d_, "fixed");
  const unsigned long p = xf::alloc_color_cached(d_, DefaultScreen(d_), 1, 2, 3);
  EXPECT_EQ(p, 0x010203u);
  EXPECT_EQ(xf::text_width_cached(nullptr, "abc"), 24);
  if (f) {
    EXPECT_EQ(xf::text_width_cached(f, "abc"), XTextWidth(f, "abc", 3));
  }
  EXPECT_EQ(xf::no_cache(), 1);
  EXPECT_TRUE(xf::font_cache().empty());
  EXPECT_TRUE(xf::text_width_cache().empty());
  EXPECT_TRUE(xf::color_cache().empty());
  if (f) XFreeFont(d_, f);  // uncached: the caller's to free
}

TEST_F(Caches, EmptyFontNameIsNullWithoutDecidingTheSwitch) {
  EXPECT_EQ(xf::load_font_cached(d_, ""), nullptr);
  EXPECT_EQ(xf::no_cache(), -1);
}

TEST_F(Caches, WidthWithoutAFontIsEightPixelsPerByte) {
  EXPECT_EQ(xf::text_width_cached(nullptr, ""), 0);
  EXPECT_EQ(xf::text_width_cached(nullptr, "hello"), 40);
  EXPECT_EQ(xf::text_width_cached(nullptr, "\xc3\xa9"), 16);  // bytes, not characters
  EXPECT_TRUE(xf::text_width_cache().empty());
}

TEST_F(Caches, ColoursByTheirLowEightBits) {
  const int s = DefaultScreen(d_);
  const unsigned long black = xf::alloc_color_cached(d_, s, 0, 0, 0);
  EXPECT_EQ(xf::alloc_color_cached(d_, s, 256, 0, 0), black);
  EXPECT_EQ(xf::alloc_color_cached(d_, s, 255, 128, 1), 0xFF8001u);
  EXPECT_EQ(xf::alloc_color_cached(d_, s, -1, 511, 257), 0xFFFF01u);
  // Keys are the display, the screen and the packed low bits.
  EXPECT_EQ(xf::color_cache().size(), 3u);
  EXPECT_EQ(xf::color_cache().count(std::make_tuple(d_, s, 0xFF8001u)), 1u);
  EXPECT_EQ(xf::color_cache().count(std::make_tuple(d_, s, 0xFFFF01u)), 1u);
}

// Font cases: the server's fonts take part.
TEST_F(Caches, FontsAreLoadedOncePerName) {
  xft::release_cached_fonts(d_);
  XFontStruct* a = xf::load_font_cached(d_, "fixed");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(xf::load_font_cached(d_, "fixed"), a);
  EXPECT_EQ(xf::font_cache().size(), 1u);
}

TEST_F(Caches, WidthEntriesAreSharedByFontId) {
  XFontStruct* f = xf::load_font_cached(d_, "-misc-fixed-medium-r-normal--13-*");
  XFontStruct* g = xf::load_font_cached(d_, "-misc-fixed-bold-r-normal--13-*");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(f->fid, g->fid);
  const int w = xf::text_width_cached(f, "Refresh");
  EXPECT_EQ(w, XTextWidth(f, "Refresh", 7));
  xf::text_width_cached(g, "Refresh");
  EXPECT_EQ(xf::text_width_cache().size(), 2u);
  // A second structure of the same server font, whose metrics would measure differently,
  // finds the entry of the first: the key is the font id, not the structure.
  XFontStruct twin = *f;
  twin.per_char = nullptr;
  twin.min_bounds.width = twin.max_bounds.width = 50;
  EXPECT_EQ(xf::text_width_cached(&twin, "Refresh"), w);
  EXPECT_EQ(xf::text_width_cache().size(), 2u);
  const std::string key =
      std::to_string(static_cast<uint32_t>(f->fid)) + std::string(1, '\0') + "Refresh";
  ASSERT_EQ(xf::text_width_cache().count(key), 1u);
  EXPECT_EQ(xf::text_width_cache()[key], w);
}

TEST_F(Caches, WidthCacheIsFlushedAtThe8194thNewString) {
  XFontStruct* f = xf::load_font_cached(d_, "fixed");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 8193; ++i) xf::text_width_cached(f, "s" + std::to_string(i));
  EXPECT_EQ(xf::text_width_cache().size(), 8193u);
  xf::text_width_cached(f, "s0");  // a hit changes nothing
  EXPECT_EQ(xf::text_width_cache().size(), 8193u);
  EXPECT_EQ(xf::text_width_cached(f, "new"), XTextWidth(f, "new", 3));
  EXPECT_EQ(xf::text_width_cache().size(), 1u);
}

}  // namespace
