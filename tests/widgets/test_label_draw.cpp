// GtkLabel on a real X server: alignment, wrapping, mnemonics, the highlight of a one-line
// label, lines that do not fit the height, the disabled colour; plain and with a theme.
#include <gtest/gtest.h>

#include "quelt/widgets/label.h"
#include "tests/widgets/draw_support.h"

namespace {

using wtest::rgb;

class LabelDrawText : public wtest::DrawTest {
 protected:
  // A label at (20, 40), 200 x 30; the 7x14 font gives 16-pixel lines.
  GtkLabel* make(const char* text, int w = 200, int h = 30) {
    label = std::make_unique<GtkLabel>(display, screen, window, gc, styles, 20, 40, w, h);
    label->text = text;
    return label.get();
  }
  void run_alignment_and_wrapping(int inset);
  std::unique_ptr<GtkLabel> label;
};

void LabelDrawText::run_alignment_and_wrapping(int inset) {
  const uint32_t fg = rgb(style_fg);
  const int free_w = 200 - 2 * inset - 35;  // "Hello" is 35 pixels wide
  struct Case {
    double xalign, yalign;
    int x, baseline;
  } cases[] = {
      {0, 0.5, 20 + inset, 40 + 7 + 12},  // (30 - 16) / 2 = 7
      {1, 0.5, 20 + inset + free_w, 40 + 7 + 12},
      {0.5, 0.5, 20 + inset + free_w / 2, 40 + 7 + 12},
      {0, 0, 20 + inset, 40 + 12},
      {0, 1, 20 + inset, 40 + 14 + 12},
  };
  for (const Case& c : cases) {
    clear();
    GtkLabel* l = make("Hello");
    l->xalign = c.xalign;
    l->yalign = c.yalign;
    l->draw();
    EXPECT_TRUE(text_at(c.x, c.baseline, "Hello", fg)) << c.xalign << " " << c.yalign;
    EXPECT_EQ(count(0, 0, kWidth, kHeight, fg), count(c.x, c.baseline - 12, 35, 14, fg));
  }

  // Wrapping: the double space stays inside a line, the long word stands alone unbroken
  // even though it overflows, and right alignment places each line by its own width.
  clear();
  GtkLabel* l = make("ab  cd thisisaverylongword e", 2 * inset + 70, 60);
  l->wrap = true;
  l->yalign = 0;
  l->xalign = 1;
  const std::vector<std::string> lines = l->wrap_lines(styles->resolve(""));
  ASSERT_EQ(lines, (std::vector<std::string>{"ab  cd", "thisisaverylongword", "e"}));
  l->draw();
  EXPECT_TRUE(text_at(20 + inset + 70 - 42, 40 + 12, "ab  cd", fg));
  EXPECT_TRUE(text_at(20 + inset, 40 + 16 + 12, "thisisaverylongword", fg));
  EXPECT_TRUE(text_at(20 + inset + 70 - 7, 40 + 32 + 12, "e", fg));

  // Without wrap a text wider than the label starts at the left inset whatever xalign says.
  clear();
  l = make("a text far wider than its label", 60);
  l->xalign = 1;
  l->draw();
  EXPECT_TRUE(text_at(20 + inset, 40 + 7 + 12, "a text far wider than its label", fg));
}

TEST_F(LabelDrawText, AlignmentAndWrapping) {
  add_style(true);
  run_alignment_and_wrapping(2);
}

TEST_F(LabelDrawText, AlignmentAndWrappingThemed) {
  use_theme("github-dark");
  add_style(true);
  // lround(min(max(16, 12 + 2), 40) x 0.9) = 14
  run_alignment_and_wrapping(14);
}

TEST_F(LabelDrawText, Mnemonics) {
  add_style(true);
  const uint32_t fg = rgb(style_fg);
  struct Case {
    const char* text;
    bool use_mnemonic;
    const char* shown;
  } cases[] = {{"A && B", true, "A & B"},
               {"&File", true, "File"},
               {"x&", true, "x"},
               {"A && B", false, "A && B"},
               {"&File", false, "&File"}};
  for (const Case& c : cases) {
    clear();
    GtkLabel* l = make(c.text);
    l->use_mnemonic = c.use_mnemonic;
    l->draw();
    EXPECT_TRUE(text_at(22, 59, c.shown, fg)) << c.text;
    EXPECT_EQ(count(0, 0, kWidth, kHeight, fg), count(22, 47, 7 * 6, 14, fg)) << c.text;
  }
}

TEST_F(LabelDrawText, HighlightOfAOneLineLabel) {
  add_style(true);
  const uint32_t fg = rgb(style_fg);
  const uint32_t sel = rgb(Srgb{160, 190, 230});
  GtkLabel* l = make("&Hello");
  l->selectable = true;
  l->sel_start = 1;  // counted in the stored text, before stripping: "&" is byte 0
  l->sel_end = 3;
  l->draw();
  // The fill starts after width("&") = 7 and is width("He") = 14 wide, rows top+1 .. top+14.
  const int fx = 22 + 7, fy = 47 + 1;
  const wtest::Grab g = grab(fx, fy, 14, 14);
  EXPECT_EQ(g.count(sel) + g.count(fg), 14 * 14);  // the fill, with the glyphs over it
  EXPECT_GT(g.count(sel), 100);
  EXPECT_EQ(count(0, 0, kWidth, kHeight, sel), g.count(sel));  // and nothing else
  EXPECT_TRUE(text_at(22, 59, "Hello", fg));

  // Two lines: no highlight at all.
  clear();
  l = make("Hello world", 60, 40);
  l->wrap = true;
  l->selectable = true;
  l->sel_start = 0;
  l->sel_end = 4;
  l->draw();
  EXPECT_EQ(count(0, 0, kWidth, kHeight, sel), 0);
  EXPECT_GT(count(0, 0, kWidth, kHeight, fg), 0);
}

TEST_F(LabelDrawText, ThreeLinesIn34PixelsDropTheThird) {
  add_style(true);
  const uint32_t fg = rgb(style_fg);
  GtkLabel* l = make("aaa bbb ccc", 30, 34);
  l->wrap = true;
  l->draw();
  // Y0 = 40 + trunc((34 - 48) x 0.5) = 33: line tops 33, 49 (65 is dropped: 81 > 74).
  EXPECT_TRUE(text_at(22, 33 + 12, "aaa", fg));
  EXPECT_TRUE(text_at(22, 49 + 12, "bbb", fg));
  EXPECT_EQ(count(0, 63, kWidth, kHeight - 63, fg), 0);
}

TEST_F(LabelDrawText, EmptyAndDisabled) {
  add_style(true);
  GtkLabel* l = make("");
  l->draw();
  EXPECT_EQ(count(0, 0, kWidth, kHeight, wtest::DrawTest::kBack), kWidth * kHeight);

  l->text = "Off";
  l->enabled = false;
  l->disabled_color = {200, 100, 50};
  l->draw();
  EXPECT_TRUE(text_at(22, 59, "Off", rgb(Srgb{200, 100, 50})));
  EXPECT_EQ(count(0, 0, kWidth, kHeight, rgb(style_fg)), 0);

  clear();
  l->visible = false;
  l->draw();
  EXPECT_EQ(count(0, 0, kWidth, kHeight, wtest::DrawTest::kBack), kWidth * kHeight);
}

}  // namespace
