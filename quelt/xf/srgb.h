// Srgb: a colour as three plain ints, shared by styles, the design record and cards.
// Kept apart from style.h so that code without Xlib (themes, the design record) can use it.
#pragma once

struct Srgb {
  int r = 0;  // meant to lie in 0..255; other values are carried unchanged
  int g = 0;
  int b = 0;
};

inline bool operator==(const Srgb& a, const Srgb& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}
inline bool operator!=(const Srgb& a, const Srgb& b) { return !(a == b); }
