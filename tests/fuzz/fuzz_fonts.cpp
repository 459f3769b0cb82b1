// The in-memory fonts of the text targets.
#include "tests/fuzz/fuzz_fonts.h"

#include <vector>

namespace qfuzz {

namespace {

XFontStruct make_font(Font fid, unsigned first, unsigned last, int ascent, int descent) {
  XFontStruct f{};
  f.fid = fid;
  f.min_char_or_byte2 = first;
  f.max_char_or_byte2 = last;
  f.min_byte1 = 0;
  f.max_byte1 = 0;
  f.ascent = ascent;
  f.descent = descent;
  return f;
}

// A glyph of the given width with bounds that make it an existing character.
XCharStruct glyph(int width) {
  XCharStruct c{};
  c.width = static_cast<short>(width);
  c.rbearing = static_cast<short>(width);
  c.ascent = 1;
  return c;
}

struct Fonts {
  XFontStruct mono = make_font(0x7001, 0, 255, 11, 2);
  XFontStruct proportional = make_font(0x7002, 0, 255, 14, 4);
  XFontStruct ascii = make_font(0x7003, 32, 126, 9, 3);
  std::vector<XCharStruct> proportional_chars, ascii_chars;

  Fonts() {
    mono.max_bounds = glyph(7);
    mono.min_bounds = glyph(7);
    for (int c = 0; c < 256; c++) {
      // Every thirteenth byte has no glyph at all (width 0, no default character).
      proportional_chars.push_back(c % 13 == 5 ? XCharStruct{} : glyph(1 + (c * 7) % 12));
    }
    proportional.per_char = proportional_chars.data();
    proportional.default_char = 5;
    proportional.max_bounds = glyph(12);
    for (int c = 32; c <= 126; c++) ascii_chars.push_back(glyph(3 + c % 8));
    ascii.per_char = ascii_chars.data();
    ascii.default_char = '?';  // bytes outside 32..126 measure as '?'
    ascii.max_bounds = glyph(10);
  }
};

Fonts& fonts() {
  static Fonts f;
  return f;
}

}  // namespace

XFontStruct* font_choice(int choice) {
  switch (choice) {
    case 1: return &fonts().mono;
    case 2: return &fonts().proportional;
    case 3: return &fonts().ascii;
    default: return nullptr;
  }
}

int text_width(XFontStruct* font, const std::string& s) {
  if (!font) return 8 * static_cast<int>(s.size());
  return XTextWidth(font, s.data(), static_cast<int>(s.size()));
}

}  // namespace qfuzz
