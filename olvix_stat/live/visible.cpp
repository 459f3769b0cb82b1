// terminal_visible and the column arithmetic of visible strings: UTF-8 decoded by hand so
// that the result does not depend on the locale's own conversion functions.
#include "olvix_stat/live/visible.h"

#include <wchar.h>

#include <cstdio>

namespace {

// The length of the valid UTF-8 character at s[i] and its code point; 0 when invalid.
size_t utf8_char(std::string_view s, size_t i, char32_t* cp) {
  unsigned char c = (unsigned char)s[i];
  size_t n = c < 0x80             ? 1
             : (c & 0xe0) == 0xc0 ? 2
             : (c & 0xf0) == 0xe0 ? 3
             : (c & 0xf8) == 0xf0 ? 4
                                  : 0;
  if (n == 0 || i + n > s.size()) return 0;
  char32_t v = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
  for (size_t k = 1; k < n; k++) {
    unsigned char d = (unsigned char)s[i + k];
    if ((d & 0xc0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3f);
  }
  static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[n] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;  // overlong, surrogate
  *cp = v;
  return n;
}

// Columns of one decoded character: wide ones two, anything else one, so that a layout never
// counts a character as nothing.
size_t char_columns(size_t n, char32_t cp) {
  if (n == 1) return 1;
  int w = wcwidth((wchar_t)cp);
  return w == 2 ? 2 : 1;
}

// C1 controls, and the format characters that reorder or hide text (bidirectional overrides
// and isolates, zero-width characters).
bool hidden_character(char32_t cp) {
  return (cp >= 0x80 && cp < 0xa0) || (cp >= 0x200b && cp <= 0x200f) ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xfeff;
}

void hex(std::string* out, unsigned char b) {
  char t[8];
  snprintf(t, sizeof t, "\\x%02x", b);
  *out += t;
}

}  // namespace

std::string terminal_visible(std::string_view s, bool utf8) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t n = utf8_char(s, i, &cp);
    bool shown = n == 1 ? cp >= 0x20 && cp != 0x7f : n > 1 && utf8 && !hidden_character(cp);
    if (!shown) {
      size_t bytes = n ? n : 1;
      for (size_t k = 0; k < bytes; k++) hex(&out, (unsigned char)s[i + k]);
      i += bytes;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

size_t display_width(std::string_view s) {
  size_t w = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t n = utf8_char(s, i, &cp);
    if (n == 0) n = 1;
    w += char_columns(n, cp);
    i += n;
  }
  return w;
}

std::string fit_columns(std::string_view s, size_t columns) {
  size_t w = 0, i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    size_t n = utf8_char(s, i, &cp);
    if (n == 0) n = 1;
    size_t c = char_columns(n, cp);
    if (w + c > columns) break;
    w += c;
    i += n;
  }
  return std::string(s.substr(0, i));
}
