// Cases that depend on the X server's own fonts (xfonts-base): loading by XLFD name, the
// fallback to "fixed", and text fitting with the 7-pixel fixed font.
#include <gtest/gtest.h>

#include "quelt/xf/caches.h"
#include "quelt/xf/caches_internal.h"
#include "quelt/xf/style.h"
#include "quelt/xf/text_fit.h"
#include "tests/xf/x_fixture.h"

namespace {

class ServerFonts : public xft::RegistryTest {
 protected:
  void add(const std::string& name, const std::string& font) {
    reg_.add_style_ex(name, {1, 1, 1}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, 4, 2, font);
  }
};

TEST_F(ServerFonts, ByXlfdNameAndFallbacks) {
  add("xlfd", "-misc-fixed-medium-r-normal--13-*");
  add("bad", "-nobody-nofont-medium-r-normal--99-*");
  add("none", "");
  ASSERT_EQ(reg_.styles.size(), 3u);
  const SStyle xlfd = reg_.resolve("xlfd");
  ASSERT_NE(xlfd.font, nullptr);
  EXPECT_EQ(xlfd.font->ascent + xlfd.font->descent, 13);
  EXPECT_EQ(xf::font_height(xlfd), 13);
  XFontStruct* fixed = xf::load_font_cached(d_, "fixed");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(reg_.resolve("bad").font, fixed);
  EXPECT_EQ(reg_.resolve("none").font, fixed);
  EXPECT_EQ(xf::font_height(SStyle()), 0);
  // The failed name was not stored.
  EXPECT_EQ(xf::font_cache().count(
                std::make_pair(d_, std::string("-nobody-nofont-medium-r-normal--99-*"))),
            0u);
}

TEST_F(ServerFonts, FitTextWithASevenPixelFont) {
  SStyle s;
  s.font = xf::load_font_cached(d_, "7x13");
  ASSERT_NE(s.font, nullptr);
  ASSERT_EQ(XTextWidth(s.font, "M", 1), 7);
  EXPECT_EQ(xf::fit_text(s, "abcdefghijk", 50), "abcd...");  // 4 * 7 + 21 = 49
  EXPECT_EQ(xf::fit_text(s, "abcdefghijk", 77), "abcdefghijk");
  EXPECT_EQ(xf::fit_text(s, "abcdefghijk", 76), "abcdefg...");  // 8 * 7 + 21 = 77 > 76
  EXPECT_EQ(xf::fit_text(s, "abcdefghijk", 20), "ab");          // the ellipsis (21) does not fit
  EXPECT_EQ(xf::fit_text(s, "abcdefghijk", 21), "...");
}

}  // namespace
