// Font structures built in memory for the text targets, so that text widths come from
// Xlib's own XTextWidth without a server: a monospaced font without per-character metrics,
// a proportional one with zero-width glyphs, and one covering printable ASCII only.
#pragma once

#include <X11/Xlib.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

namespace qfuzz {

constexpr int kFontChoices = 4;
// Choice 0 is "no font" (null); 1 to 3 are the built-in structures, each with its own fid.
XFontStruct* font_choice(int choice);

// One of the choices, taken from the input.
inline XFontStruct* consume_font(FuzzedDataProvider& in) {
  return font_choice(in.ConsumeIntegralInRange(0, kFontChoices - 1));
}

// Width of s as the toolkit measures it: XTextWidth, or 8 pixels per byte without a font.
int text_width(XFontStruct* font, const std::string& s);

}  // namespace qfuzz
