// GtkButton on a real X server: the plain and pressed faces, the default frame, the focus
// frame at +3 and the fitted, centred caption; plain and as a card with a theme.
#include <gtest/gtest.h>

#include <string>

#include "quelt/widgets/button.h"
#include "tests/widgets/draw_support.h"

namespace {

using wtest::rgb;

// A 120 x 40 button at (50, 60); x2 = 170, y2 = 100.
class ButtonDraw : public wtest::DrawTest {
 protected:
  GtkButton* make() {
    button = std::make_unique<GtkButton>(display, screen, window, gc, styles, 50, 60, 120, 40);
    return button.get();
  }
  // "OK" centred; a caption wider than the room between the insets fitted with "...".
  void check_captions(uint32_t back, const char* fitted, int fitted_x) {
    const uint32_t fg = rgb(style_fg);
    GtkButton* b = make();
    b->text = "OK";
    b->draw();
    // x = 50 + (120 - 14) / 2, baseline 60 + floor((40 + 12 - 2) / 2).
    EXPECT_TRUE(text_at(103, 85, "OK", fg));
    clear(back);
    b->text = "A very long caption text";  // 168 pixels
    b->draw();
    EXPECT_TRUE(text_at(fitted_x, 85, fitted, fg)) << fitted;
    const int w = 7 * static_cast<int>(std::string(fitted).size());
    EXPECT_EQ(count(0, 0, kWidth, kHeight, fg), count(fitted_x, 73, w, 14, fg));
  }
  std::unique_ptr<GtkButton> button;
};

class ButtonDrawShapes : public ButtonDraw {};
class ButtonDrawText : public ButtonDraw {};

TEST_F(ButtonDrawShapes, PlainFacesAndFrames) {
  add_style(false);
  const uint32_t bg = rgb(style_bg), active = rgb(style_active), border = rgb(style_border);
  struct Case {
    bool pressed, is_default, focused;
    uint32_t face, at1, at3;  // interior, x1 + 1 and x1 + 3 on the middle row
  } cases[] = {
      {false, false, false, bg, bg, bg},          {true, false, false, active, active, active},
      {false, true, false, bg, border, bg},       {false, false, true, bg, bg, border},
      {true, true, true, active, border, border},
  };
  for (const Case& c : cases) {
    clear();
    GtkButton* b = make();
    b->pressed = c.pressed;
    b->is_default = c.is_default;
    b->focused = c.focused;
    b->draw();
    const wtest::Grab g = grab(40, 50, 140, 60);
    EXPECT_EQ(g.at(110, 80), c.face);
    EXPECT_EQ(g.at(50, 80), border);   // the outline, left
    EXPECT_EQ(g.at(170, 80), border);  // and right (the rectangle covers x2)
    EXPECT_EQ(g.at(110, 60), border);
    EXPECT_EQ(g.at(51, 80), c.at1);
    EXPECT_EQ(g.at(52, 80), c.face);
    EXPECT_EQ(g.at(53, 80), c.at3);
    EXPECT_EQ(g.at(54, 80), c.face);
    EXPECT_EQ(g.at(167, 80), c.at3);  // the focus frame's right edge: x1 + 3 + w - 6
    EXPECT_EQ(g.at(169, 80), c.at1);  // the default frame's: x1 + 1 + w - 2
    EXPECT_EQ(g.at(49, 80), wtest::DrawTest::kBack);
    EXPECT_EQ(g.at(171, 80), wtest::DrawTest::kBack);
  }
  clear();
  GtkButton* b = make();
  b->visible = false;
  b->draw();
  EXPECT_EQ(count(0, 0, kWidth, kHeight, kBack), kWidth * kHeight);
}

TEST_F(ButtonDrawShapes, ThemedCardFaces) {
  use_theme("github-dark");
  add_style(false);
  const uint32_t border = rgb(style_border);
  for (bool pressed : {false, true}) {
    clear(rgb(wtest::srgb(theme->bg)));
    GtkButton* b = make();
    b->pressed = pressed;
    b->focused = true;
    b->is_default = true;
    b->draw();
    const Srgb face = pressed ? style_active : style_bg;
    // Opaque interior rows of the card follow the polished gradient of the face colour.
    for (int y : {8, 20, 31}) {
      EXPECT_EQ(pixel_at(110, 60 + y), wtest::card_row(face, y, 40)) << pressed << " " << y;
    }
    // The rounded corner is cut off: the corner pixel is neither face nor frame.
    EXPECT_NE(pixel_at(50, 60), wtest::card_row(face, 0, 40));
    EXPECT_NE(pixel_at(50, 60), border);
    // Both frames are still drawn over the card.
    EXPECT_EQ(pixel_at(51, 80), border);
    EXPECT_EQ(pixel_at(53, 80), border);
    EXPECT_EQ(pixel_at(110, 63), border);
    EXPECT_EQ(pixel_at(54, 80), wtest::card_row(face, 20, 40));
  }
}

// A card face leaves the GC untouched: after a focused entry (2-pixel outline) the default
// and focus frames over the card are still 1 pixel wide.
TEST_F(ButtonDrawShapes, CardFramesOnePixelWideAfterAFocusedEntry) {
  use_theme("github-dark");
  add_style(false);
  clear(rgb(wtest::srgb(theme->bg)));
  draw_focused_entry(400, 300);
  GtkButton* b = make();
  b->focused = true;
  b->is_default = true;
  b->draw();
  const uint32_t border = rgb(style_border);
  EXPECT_EQ(pixel_at(51, 80), border);
  EXPECT_EQ(pixel_at(52, 80), wtest::card_row(style_bg, 20, 40));
  EXPECT_EQ(pixel_at(53, 80), border);
  EXPECT_EQ(pixel_at(54, 80), wtest::card_row(style_bg, 20, 40));
  EXPECT_EQ(pixel_at(110, 62), wtest::card_row(style_bg, 2, 40));
  EXPECT_EQ(pixel_at(110, 64), wtest::card_row(style_bg, 4, 40));
}

TEST_F(ButtonDrawText, CaptionCentredAndFitted) {
  add_style(true);
  check_captions(kBack, "A very long c...", 54);  // into 120 - 2 x 2 = 116

  clear();
  button->enabled = false;
  button->text = "Off";
  button->draw();
  EXPECT_TRUE(text_at(50 + (120 - 21) / 2, 85, "Off", rgb(Srgb{140, 140, 140})));
  EXPECT_EQ(count(0, 0, kWidth, kHeight, rgb(style_fg)), 0);
}

TEST_F(ButtonDrawText, ThemedCaption) {
  use_theme("catppuccin-latte");
  add_style(true);
  check_captions(rgb(wtest::srgb(theme->bg)), "A very lon...", 64);  // into 120 - 2 x 14
}

TEST_F(ButtonDrawText, TooNarrowForAnyCharacter) {
  add_style(true);
  button = std::make_unique<GtkButton>(display, screen, window, gc, styles, 50, 60, 10, 40);
  button->text = "Wide";
  button->draw();  // 10 - 2 x 2 = 6 pixels: not even one 7-pixel character
  EXPECT_EQ(count(0, 0, kWidth, kHeight, rgb(style_fg)), 0);
}

}  // namespace
