// The fixture of the widget drawing tests: one window on the test display per test, a style
// registry, pixels read back with XGetImage, a theme applied on request (cards), and a check
// that a string was drawn at a position by comparing its glyph pixels with a reference.
// Suites named *Shapes draw without a font; suites named *Text need the server's 7x14 font.
#pragma once
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quelt/runtime/themes.h"
#include "quelt/xf/design.h"
#include "quelt/xf/style.h"

namespace wtest {

// 0x00RRGGBB, the pixel value of the 24-bit TrueColor visual.
inline uint32_t rgb(Srgb c) {
  return static_cast<uint32_t>((c.r & 255) << 16 | (c.g & 255) << 8 | (c.b & 255));
}
inline Srgb srgb(QueltRgb c) { return {c.r, c.g, c.b}; }

// The opaque interior colour of row y of a card of height h polished from `base`.
uint32_t card_row(Srgb base, int y, int h);

// A rectangle of window pixels.
struct Grab {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int wx, int wy) const {
    return px[static_cast<std::size_t>((wy - y) * w + (wx - x))];
  }
  int count(uint32_t c) const;
};

class DrawTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 700;
  static constexpr int kHeight = 500;
  static constexpr uint32_t kBack = 0x203040;  // window background, used by no widget
  // The font of the text tests: 7 pixels per character, ascent 12, descent 2.
  static constexpr const char* kFont = "7x14";

  Display* display = nullptr;
  int screen = 0;
  Window window = 0;
  GC gc = nullptr;
  SStyle_Manager* styles = nullptr;
  const QueltTheme* theme = nullptr;
  // Colours of the registered style "w".
  Srgb style_bg{230, 230, 230}, style_active{170, 190, 210}, style_border{90, 90, 90},
      style_fg{10, 10, 10};

  void SetUp() override;
  void TearDown() override;

  // Applies a theme as the option parser does (active theme and design record) and takes
  // the style colours from it: surface, selection, border, fg.
  void use_theme(const char* name);
  // Registers "w" (the default) with the style colours and kFont, or without a font.
  void add_style(bool with_font, int radius = 0, int border_width = 1);
  XFontStruct* font() const;

  void clear(uint32_t color = kBack);
  Grab grab(int x, int y, int w, int h) const;
  uint32_t pixel_at(int x, int y) const;
  // True when s drawn with font in colour fg at (x, baseline) shows exactly the glyph pixels
  // of the same string drawn on a blank pixmap (pixels of colour fg where, and only where,
  // the reference has ink). With exact false, other ink of colour fg may lie in between
  // (glyphs of neighbours that overlap the box).
  bool text_at(int x, int baseline, const std::string& s, uint32_t fg, bool exact = true) const;
  // Draws a focused entry at (x, y) on the shared GC, as the application's frame does before
  // the later widgets: its 2-pixel focus outline leaves the GC's line width at 2.
  void draw_focused_entry(int x, int y);
  // Ink of colour c in the rectangle.
  int count(int x, int y, int w, int h, uint32_t c) const { return grab(x, y, w, h).count(c); }
};

}  // namespace wtest
