// visible, shown_width and shown_prefix: a small UTF-8 decoder that accepts only the
// shortest forms of code points up to U+10FFFF outside the surrogates.
#include "olvix_stat/report/visible.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at s[i] and its code point in *cp; 0 when invalid.
size_t utf8_at(std::string_view s, size_t i, uint32_t* cp) {
  unsigned char c = (unsigned char)s[i];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  size_t n;
  uint32_t v, min;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2, v = c & 0x1f, min = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3, v = c & 0x0f, min = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; k++) {
    unsigned char d = (unsigned char)s[i + k];
    if ((d & 0xc0) != 0x80) return 0;
    v = v << 6 | (d & 0x3f);
  }
  if (v < min || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
  *cp = v;
  return n;
}

bool is_bidi_control(uint32_t cp) {
  return cp == 0x061c || cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

bool is_wide(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115f) || (cp >= 0x2e80 && cp <= 0x303e) ||
         (cp >= 0x3041 && cp <= 0x33ff) || (cp >= 0x3400 && cp <= 0x4dbf) ||
         (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0xa000 && cp <= 0xa4cf) ||
         (cp >= 0xac00 && cp <= 0xd7a3) || (cp >= 0xf900 && cp <= 0xfaff) ||
         (cp >= 0xfe30 && cp <= 0xfe4f) || (cp >= 0xff00 && cp <= 0xff60) ||
         (cp >= 0xffe0 && cp <= 0xffe6) || (cp >= 0x1f300 && cp <= 0x1f64f) ||
         (cp >= 0x1f900 && cp <= 0x1f9ff) || (cp >= 0x20000 && cp <= 0x3fffd);
}

bool is_combining(uint32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036f) || (cp >= 0x200b && cp <= 0x200d) ||
         (cp >= 0xfe00 && cp <= 0xfe0f);
}

// The columns of the character at s[i] (of length *len), for text already made visible.
size_t columns_at(std::string_view s, size_t i, size_t* len) {
  uint32_t cp = 0;
  *len = utf8_at(s, i, &cp);
  if (*len == 0) {
    *len = 1;
    return 1;
  }
  return is_combining(cp) ? 0 : is_wide(cp) ? 2 : 1;
}

}  // namespace

std::string visible(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char b[16];
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = utf8_at(s, i, &cp);
    if (n == 0 || cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp <= 0x9f)) {
      // a C1 control is written byte by byte, as its UTF-8 form
      size_t bytes = n == 0 ? 1 : n;
      for (size_t k = 0; k < bytes; k++) {
        snprintf(b, sizeof b, "\\x%02x", (unsigned char)s[i + k]);
        out += b;
      }
      i += bytes;
    } else if (is_bidi_control(cp)) {
      snprintf(b, sizeof b, "\\u%04x", (unsigned)cp);
      out += b;
      i += n;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

size_t shown_width(std::string_view t) {
  size_t w = 0, len = 0;
  for (size_t i = 0; i < t.size(); i += len) w += columns_at(t, i, &len);
  return w;
}

std::string shown_prefix(std::string_view t, size_t columns) {
  size_t w = 0, len = 0, i = 0;
  while (i < t.size()) {
    size_t c = columns_at(t, i, &len);
    if (w + c > columns) break;
    w += c;
    i += len;
  }
  return std::string(t.substr(0, i));
}
