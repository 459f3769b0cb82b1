// Fonts on GDI: any X font name or XLFD becomes "Consolas" (fixed-width requests) or
// "Tahoma" at the named pixel size, bold and italic from keywords; XTextWidth measures UTF-8
// with the same font, and widen converts UTF-8 for every GDI text call of the layer.
#include "x11_win32/internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

std::map<Font, FontImpl> g_fonts;
Font g_next_font = 1;

namespace {
// The structures of freed fonts, kept allocated until the display closes: a font loaded later
// never gets one of their blocks, so a second XFreeFont of a structure can never find
// another font under its pointer.
std::vector<XFontStruct*> g_freed_fonts;
}  // namespace

std::wstring widen(const char* text) {
  if (!text) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::wstring widen_n(const char* text, int count) {
  if (!text || count <= 0) return std::wstring();
  const void* nul = std::memchr(text, '\0', static_cast<size_t>(count));
  const size_t len = nul ? static_cast<const char*>(nul) - text : static_cast<size_t>(count);
  return widen(std::string(text, len).c_str());
}

void free_all_fonts() {
  for (auto& entry : g_fonts) {
    if (entry.second.font) DeleteObject(entry.second.font);
    std::free(entry.second.xfs);
  }
  g_fonts.clear();
  for (XFontStruct* xfs : g_freed_fonts) std::free(xfs);
  g_freed_fonts.clear();
}

namespace {

bool has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// GDI height from an XLFD: minus the pixel size of field 7, else -13.
int gdi_height(const std::string& name) {
  std::vector<std::string> fields(1);
  for (char ch : name) {
    if (ch == '-')
      fields.emplace_back();
    else
      fields.back() += ch;
  }
  if (fields.size() < 8) return -13;
  const int size = std::atoi(fields[7].c_str());
  return size > 0 ? -size : -13;
}

}  // namespace

XFontStruct* XLoadQueryFont(Display*, const char* name) {
  Lock lock(g_mu);
  std::string lower = name ? name : "fixed";
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');

  const bool fixed = has(lower, "fixed") || has(lower, "courier") || has(lower, "mono");
  const int weight = has(lower, "bold") ? FW_BOLD : FW_NORMAL;
  const bool italic = has(lower, "-i-") || has(lower, "italic") || has(lower, "oblique");
  HFONT font =
      CreateFontW(gdi_height(lower), 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET,
                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                  fixed ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS),
                  fixed ? L"Consolas" : L"Tahoma");
  if (!font) return nullptr;

  TEXTMETRICW tm;
  std::memset(&tm, 0, sizeof tm);
  SIZE m{0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  GetTextMetricsW(dc, &tm);
  GetTextExtentPoint32W(dc, L"M", 1, &m);
  SelectObject(dc, old);
  DeleteDC(dc);

  auto* xfs = static_cast<XFontStruct*>(std::calloc(1, sizeof(XFontStruct)));
  if (!xfs) {
    DeleteObject(font);
    return nullptr;
  }
  xfs->fid = g_next_font++;
  xfs->min_char_or_byte2 = 32;
  xfs->max_char_or_byte2 = 255;
  xfs->min_bounds.width = static_cast<short>(fixed ? m.cx : tm.tmAveCharWidth);
  xfs->max_bounds.width = static_cast<short>(fixed ? m.cx : tm.tmMaxCharWidth);
  xfs->min_bounds.ascent = xfs->max_bounds.ascent = static_cast<short>(tm.tmAscent);
  xfs->min_bounds.descent = xfs->max_bounds.descent = static_cast<short>(tm.tmDescent);
  xfs->ascent = tm.tmAscent;
  xfs->descent = tm.tmDescent;
  g_fonts[xfs->fid] = FontImpl{font, xfs};
  return xfs;
}

int XFreeFont(Display*, XFontStruct* font_struct) {
  Lock lock(g_mu);
  if (!font_struct) return 0;
  // By the pointer, never reading through it: the caller's structure may be freed already.
  auto it = std::find_if(g_fonts.begin(), g_fonts.end(), [font_struct](const auto& entry) {
    return entry.second.xfs == font_struct;
  });
  if (it != g_fonts.end()) {
    if (it->second.font) DeleteObject(it->second.font);
    g_freed_fonts.push_back(it->second.xfs);
    g_fonts.erase(it);
  }
  return 1;
}

int XTextWidth(XFontStruct* font_struct, const char* string, int count) {
  Lock lock(g_mu);
  if (!string || count <= 0 || !font_struct) return 0;
  auto it = g_fonts.find(font_struct->fid);
  if (it == g_fonts.end()) return count * font_struct->max_bounds.width;
  const std::wstring wide = widen_n(string, count);
  SIZE size{0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, it->second.font);
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  return size.cx;
}
