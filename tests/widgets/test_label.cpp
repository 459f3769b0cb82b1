// GtkLabel without a display: construction defaults, mnemonic stripping and wrapping with
// the 8-pixel-per-byte measure of a style without a font.
#include <gtest/gtest.h>

#include "quelt/widgets/label.h"
#include "tests/widgets/logic_support.h"

namespace {

GtkLabel make_label(int w, const char* text, bool wrap) {
  GtkLabel l(nullptr, 0, 0, nullptr, nullptr, 10, 20, w, 40);
  l.text = text;
  l.wrap = wrap;
  return l;
}

TEST(Label, ConstructorContract) {
  wtest::DesignGuard guard(false);
  quelt_theme_active_ref() = nullptr;
  GtkLabel l(nullptr, 3, 77, nullptr, nullptr, 10, 20, 100, 40);
  EXPECT_EQ(l.screen, 3);
  EXPECT_EQ(l.window, 77u);
  EXPECT_EQ(l.x1, 10);
  EXPECT_EQ(l.y1, 20);
  EXPECT_EQ(l.x2, 110);
  EXPECT_EQ(l.y2, 60);
  EXPECT_EQ(l.class_name, "GtkLabel");
  EXPECT_EQ(l.text, "Label");
  EXPECT_TRUE(l.style_name.empty());
  EXPECT_TRUE(l.visible);
  EXPECT_TRUE(l.enabled);
  EXPECT_FALSE(l.focused);
  EXPECT_EQ(l.xalign, 0.0);
  EXPECT_EQ(l.yalign, 0.5);
  EXPECT_TRUE(l.use_mnemonic);
  EXPECT_EQ(l.sel_start, -1);
  EXPECT_EQ(l.sel_end, -1);
  EXPECT_EQ(l.disabled_color, (Srgb{140, 140, 140}));
  EXPECT_EQ(l.selection_color, (Srgb{160, 190, 230}));

  quelt_theme_active_ref() = quelt_theme_find("nord");
  GtkLabel themed(nullptr, 0, 0, nullptr, nullptr, 0, 0, 10, 10);
  EXPECT_EQ(themed.disabled_color, (Srgb{0xd8, 0xde, 0xe9}));  // nord's muted
}

TEST(Label, Mnemonics) {
  struct Case {
    const char* text;
    bool use_mnemonic;
    const char* shown;
  } cases[] = {
      {"A && B", true, "A & B"}, {"&File", true, "File"},     {"x&", true, "x"},
      {"&&&x", true, "&x"},      {"A && B", false, "A && B"}, {"&File", false, "&File"},
      {"x&", false, "x&"},
  };
  SStyle plain;
  for (const Case& c : cases) {
    GtkLabel l = make_label(400, c.text, false);
    l.use_mnemonic = c.use_mnemonic;
    EXPECT_EQ(l.wrap_lines(plain), std::vector<std::string>{c.shown}) << c.text;
  }
}

TEST(Label, WrapLines) {
  wtest::DesignGuard guard(false);
  SStyle plain;  // 8 pixels per byte, inset 2
  using Lines = std::vector<std::string>;
  struct Case {
    int width;
    const char* text;
    bool wrap;
    Lines lines;
  } cases[] = {
      {40, "one two three", false, {"one two three"}},  // no wrapping: one line overflowing
      {40, "a\nb", false, {"a\nb"}},                    // a newline is no line break
      {200, "a  b", true, {"a  b"}},                    // the double space survives
      {36, "a  b", true, {"a  b"}},                     // exactly 32 of 32 pixels
      {35, "a  b", true, {"a ", "b"}},                  // the empty word joined, "b" not
      {52, "hi verylongword ok", true, {"hi", "verylongword", "ok"}},
      {68, "one two three", true, {"one two", "three"}},     // "one two" = 56 <= 64
      {59, "one two three", true, {"one", "two", "three"}},  // "one two" = 56 > 55
      {200, "ab ", true, {"ab "}},                           // trailing space kept
      {100, "", true, {""}},
      {100, "", false, {""}},
      {100, "&Open file", true, {"Open file"}},
  };
  for (const Case& c : cases) {
    GtkLabel l = make_label(c.width, c.text, c.wrap);
    EXPECT_EQ(l.wrap_lines(plain), c.lines) << c.width << " '" << c.text << "'";
  }
}

TEST(Label, TextInset) {
  SStyle plain;
  {
    wtest::DesignGuard guard(false);
    EXPECT_EQ(widget_text_inset(plain), 2);
  }
  {
    wtest::DesignGuard guard(true);
    EXPECT_EQ(widget_text_inset(plain), 14);  // lround(16 x 0.9)
    xf::design_ref().base_radius = 1;
    EXPECT_EQ(widget_text_inset(plain), 2);  // never below 2
    wtest::set_env("QUELT_ROUNDED", "off");
    EXPECT_EQ(widget_text_inset(plain), 2);
    wtest::set_env("QUELT_ROUNDED", nullptr);
  }
}

}  // namespace
