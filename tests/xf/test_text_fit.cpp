// fit_text: the ellipsis where it fits, plain cutting where it does not, byte by byte.
#include <gtest/gtest.h>

#include "quelt/xf/caches.h"
#include "quelt/xf/text_fit.h"
#include "tests/xf/x_fixture.h"

namespace {

TEST(FitText, WithoutAFontEightPixelsPerByte) {
  const SStyle none;
  struct {
    const char* text;
    int max;
    const char* want;
  } cases[] = {
      {"Show example data", 0, ""},  {"", 0, ""},           {"abc", -5, ""},
      {"", 10, ""},                  {"abc", 24, "abc"},    {"abcd", 24, "..."},
      {"Refresh", 20, "Re"},         {"Refresh", 23, "Re"}, {"Refresh", 7, ""},
      {"Refresh", 50, "Ref..."},     {"Refresh", 56, "Refresh"},
      {"\xc3\xa9\xc3\xa9", 12, "\xc3"},  // a character may be cut in the middle
      {"\xc3\xa9\xc3\xa9", 40, "\xc3\xa9\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xf::fit_text(none, c.text, c.max), c.want) << c.text << " in " << c.max;
  }
  EXPECT_EQ(xf::fit_text(none, "abcdefghijk", 50), "abc...");  // 3 * 8 + 24 = 48
}

// Font case: the server's 7-pixel fixed font.
TEST(FitText, WithASevenPixelFont) {
  Display* d = xft::open_display();
  ASSERT_NE(d, nullptr);
  SStyle s;
  s.font = xf::load_font_cached(d, "7x13");
  ASSERT_NE(s.font, nullptr);
  ASSERT_EQ(XTextWidth(s.font, "M", 1), 7);
  EXPECT_EQ(xf::fit_text(s, "abcdefghijk", 50), "abcd...");  // 4 * 7 + 21 = 49
  EXPECT_EQ(xf::fit_text(s, "abcdefghijk", 77), "abcdefghijk");
  EXPECT_EQ(xf::fit_text(s, "abcdefghijk", 76), "abcdefg...");  // 8 * 7 + 21 = 77 > 76
  EXPECT_EQ(xf::fit_text(s, "abcdefghijk", 20), "ab");  // the ellipsis (21) does not fit
  EXPECT_EQ(xf::fit_text(s, "abcdefghijk", 21), "...");
  XCloseDisplay(d);
}

}  // namespace
