// GtkEntry on a real X server: box, outline and focus outline, selection fill, caret
// position and colour, scrolling that keeps the caret in view, text, placeholder and masked
// glyphs; plain and as a card with a theme.
#include <gtest/gtest.h>

#include "quelt/widgets/entry.h"
#include "tests/widgets/draw_support.h"

namespace {

using wtest::rgb;

// A 200 x 30 entry at (40, 100); x2 = 240, y2 = 130.
class EntryDraw : public wtest::DrawTest {
 protected:
  GtkEntry* make(const std::string& text) {
    entry = std::make_unique<GtkEntry>();
    GtkEntry* e = entry.get();
    e->display = display;
    e->screen = screen;
    e->window = window;
    e->gc = gc;
    e->styles = styles;
    e->x1 = 40;
    e->y1 = 100;
    e->x2 = 240;
    e->y2 = 130;
    e->bg_color = {250, 250, 240};
    e->selection_color = {120, 200, 120};
    e->caret_color = {200, 0, 0};
    e->focus_color = {0, 0, 220};
    e->set_text(text);
    return e;
  }
  // The window x of caret position i.
  int pos_x(int i) { return entry->text_x() + entry->char_x(i) - entry->scroll; }
  std::unique_ptr<GtkEntry> entry;
};

class EntryDrawShapes : public EntryDraw {};
class EntryDrawText : public EntryDraw {};

// Font-free: 8 pixels per byte, no glyphs; the box, the outlines, the selection and the
// caret are all that is drawn.
TEST_F(EntryDrawShapes, BoxSelectionAndCaret) {
  add_style(false);
  const uint32_t box = rgb(Srgb{250, 250, 240}), sel = rgb(Srgb{120, 200, 120});
  const uint32_t caret = rgb(Srgb{200, 0, 0}), focus = rgb(Srgb{0, 0, 220});
  GtkEntry* e = make("abcdefgh");
  e->cursor = 2;
  e->anchor = 6;
  e->draw();  // not focused: outline in the style's border, selection shown, no caret
  EXPECT_EQ(pixel_at(140, 115), box);
  EXPECT_EQ(pixel_at(40, 115), rgb(style_border));
  EXPECT_EQ(pixel_at(240, 115), rgb(style_border));
  // Selection: positions 2..6, x 64..96, rows y1 + 4 .. y2 - 5.
  EXPECT_EQ(pos_x(2), 64);
  const wtest::Grab g = grab(40, 100, 201, 31);
  EXPECT_EQ(g.count(sel), 32 * 22);
  EXPECT_EQ(g.at(64, 104), sel);
  EXPECT_EQ(g.at(95, 125), sel);
  EXPECT_EQ(g.at(63, 110), box);
  EXPECT_EQ(g.at(96, 110), box);
  EXPECT_EQ(g.at(80, 103), box);
  EXPECT_EQ(g.at(80, 126), box);
  EXPECT_EQ(g.count(caret), 0);

  e->hide_selection = true;
  e->draw();
  EXPECT_EQ(count(40, 100, 201, 31, sel), 0);

  e->focused = true;  // focused: outline 2 wide in the focus colour, selection and caret
  e->cursor = e->anchor = 3;
  e->draw();
  EXPECT_EQ(pixel_at(40, 115), focus);
  EXPECT_EQ(pixel_at(39, 115), focus);
  EXPECT_EQ(pixel_at(140, 100), focus);
  EXPECT_EQ(count(40, 100, 201, 31, sel), 0);
  EXPECT_EQ(pos_x(3), 72);
  EXPECT_EQ(pixel_at(72, 105), caret);
  EXPECT_EQ(pixel_at(72, 120), caret);
  EXPECT_NE(pixel_at(72, 104), caret);
  EXPECT_NE(pixel_at(72, 126), caret);
  EXPECT_EQ(count(40, 100, 201, 31, caret), count(70, 100, 4, 31, caret));

  e->caret_visible = false;
  e->draw();
  EXPECT_EQ(count(40, 100, 201, 31, caret), 0);
  e->caret_visible = true;
  e->enabled = false;
  e->disabled_bg_color = {60, 60, 60};
  e->draw();
  EXPECT_EQ(count(40, 100, 201, 31, caret), 0);
  EXPECT_EQ(pixel_at(140, 115), rgb(Srgb{60, 60, 60}));
}

TEST_F(EntryDrawShapes, ScrollingKeepsTheCaretInView) {
  add_style(false);
  const uint32_t caret = rgb(Srgb{200, 0, 0});
  GtkEntry* e = make("");
  e->focused = true;
  for (int i = 0; i < 30; ++i) e->on_key('x', "x");
  // 240 pixels of text in 184 usable: the caret sits at x2 - E.
  EXPECT_EQ(e->scroll, 56);
  e->draw();
  EXPECT_EQ(pixel_at(232, 115), caret);
  EXPECT_EQ(count(40, 100, 201, 31, caret), count(230, 100, 4, 31, caret));
  e->on_key(XK_Home, "");  // Home
  e->draw();
  EXPECT_EQ(pixel_at(48, 115), caret);
  EXPECT_EQ(count(40, 100, 201, 31, caret), count(46, 100, 4, 31, caret));
}

TEST_F(EntryDrawShapes, ThemedCardBox) {
  use_theme("tokyo-night");
  add_style(false);
  const uint32_t caret = rgb(Srgb{200, 0, 0}), focus = rgb(Srgb{0, 0, 220});
  GtkEntry* e = make("abcd");
  e->cursor = 0;
  e->anchor = 2;
  e->draw();
  // The box is a card of the polished entry colour; its own border band is the outline.
  for (int y : {3, 15, 27}) EXPECT_EQ(pixel_at(200, 100 + y), wtest::card_row({250, 250, 240}, y, 30));
  EXPECT_NE(pixel_at(40, 115), rgb(style_border));
  // Inset 14: the selection starts at x1 + 14.
  EXPECT_EQ(pos_x(0), 54);
  EXPECT_EQ(pixel_at(54, 110), rgb(Srgb{120, 200, 120}));
  EXPECT_EQ(pixel_at(53, 110), wtest::card_row({250, 250, 240}, 10, 30));

  e->focused = true;  // focused: the 2-pixel outline is drawn over the card
  e->cursor = e->anchor = 4;
  e->draw();
  EXPECT_EQ(pixel_at(40, 115), focus);
  EXPECT_EQ(pixel_at(54 + 32, 115), caret);
}

TEST_F(EntryDrawText, TextPlaceholderAndDisabled) {
  add_style(true);
  const uint32_t fg = rgb(style_fg);
  GtkEntry* e = make("Hello");
  e->draw();
  // Baseline y1 + (30 + 12 - 2) / 2 = 120, text from x1 + 8.
  EXPECT_TRUE(text_at(48, 120, "Hello", fg));

  e->enabled = false;
  e->draw();
  EXPECT_TRUE(text_at(48, 120, "Hello", rgb(Srgb{140, 140, 140})));
  EXPECT_EQ(count(40, 100, 201, 31, fg), 0);

  e->enabled = true;
  e->align = 2;  // right-aligned: the slack 184 - 35 goes before the text
  e->draw();
  EXPECT_TRUE(text_at(48 + 149, 120, "Hello", fg));

  clear();
  e->align = 0;
  e->set_text("");
  e->focused = true;
  e->draw();
  // The placeholder at the text origin, and the caret there too (over the "T").
  EXPECT_TRUE(text_at(55, 120, "ype here...", rgb(Srgb{150, 150, 150})));
  EXPECT_EQ(pixel_at(48, 110), rgb(Srgb{200, 0, 0}));
  e->focused = false;
  e->draw();
  EXPECT_TRUE(text_at(48, 120, "Type here...", rgb(Srgb{150, 150, 150})));
}

TEST_F(EntryDrawText, ClippedWhileScrolled) {
  add_style(true);
  const uint32_t fg = rgb(style_fg);
  GtkEntry* e = make("0123456789abcdefghijklmnopqrstuvwxyz");  // 36 x 7 = 252 pixels
  ASSERT_EQ(e->scroll, 252 - 184);
  e->draw();
  // Byte i sits at 48 + 7i - 68; bytes whose cell ends past x1 + 3 = 43 and starts before
  // x2 - 3 = 237 are drawn whole: 9 (starts at 43) to 35.
  EXPECT_EQ(pos_x(9), 43);
  EXPECT_TRUE(text_at(43, 120, "9abcdefghijklmnopqrstuvwxyz", fg));
  EXPECT_EQ(count(0, 100, 43, 31, fg), 0);  // nothing of 0..8 left of it
}

TEST_F(EntryDrawText, MaskedStarsAtTheRealPositions) {
  add_style(true);
  // A proportional face, so that the real characters have different widths.
  styles->add_style_ex("p", style_bg, style_active, style_border, style_fg, 0, 1,
                       "-mutt-clearlyu-medium-r-normal--17-*-iso10646-1");
  ASSERT_EQ(styles->styles.size(), 2u);
  XFontStruct* pf = styles->styles[1].font;
  ASSERT_NE(pf, nullptr);
  ASSERT_NE(XTextWidth(pf, "i", 1), XTextWidth(pf, "W", 1));
  GtkEntry* e = make("iWWi");
  e->style_name = "p";
  e->masked = true;
  e->draw();
  const int baseline = 100 + (30 + pf->ascent - pf->descent) / 2;
  // Reference the proportional font for the star checks.
  styles->styles.erase(styles->styles.begin());
  int stars = 0;
  for (int i = 0; i < 4; ++i) stars += text_at(pos_x(i), baseline, "*", rgb(style_fg), false);
  EXPECT_EQ(stars, 4);
  const int star_w = XTextWidth(pf, "*", 1);
  EXPECT_EQ(count(40, 100, 201, 31, rgb(style_fg)),
            count(pos_x(0), 100, pos_x(3) + star_w - pos_x(0), 31, rgb(style_fg)));
  EXPECT_NE(pos_x(2) - pos_x(1), pos_x(4) - pos_x(3));  // W is wider than i
  const int star_ink = count(40, 100, 201, 31, rgb(style_fg));
  e->reveal = true;
  e->draw();
  EXPECT_TRUE(text_at(48, baseline, "iWWi", rgb(style_fg)));
  EXPECT_NE(count(40, 100, 201, 31, rgb(style_fg)), star_ink);
}

}  // namespace
