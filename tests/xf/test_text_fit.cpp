// fit_text: the ellipsis where it fits, plain cutting where it does not, byte by byte.
#include <gtest/gtest.h>

#include "quelt/xf/text_fit.h"

namespace {

TEST(FitText, WithoutAFontEightPixelsPerByte) {
  const SStyle none;
  struct {
    const char* text;
    int max;
    const char* want;
  } cases[] = {
      {"Show example data", 0, ""},
      {"", 0, ""},
      {"abc", -5, ""},
      {"", 10, ""},
      {"abc", 24, "abc"},
      {"abcd", 24, "..."},
      {"Refresh", 20, "Re"},
      {"Refresh", 23, "Re"},
      {"Refresh", 7, ""},
      {"Refresh", 50, "Ref..."},
      {"Refresh", 56, "Refresh"},
      {"\xc3\xa9\xc3\xa9", 12, "\xc3"},  // a character may be cut in the middle
      {"\xc3\xa9\xc3\xa9", 40, "\xc3\xa9\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xf::fit_text(none, c.text, c.max), c.want) << c.text << " in " << c.max;
  }
  EXPECT_EQ(xf::fit_text(none, "abcdefghijk", 50), "abc...");  // 3 * 8 + 24 = 48
}

}  // namespace
