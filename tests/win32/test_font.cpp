// Fonts and text measuring of the Win32 Xlib layer: X font names to GDI fonts (face, height,
// weight, slant), ids, freeing, and widths of UTF-8 text.
#include "win32_fixture.h"

#include <cstring>

namespace {

class Win32Font : public w32test::Win32Test {};

LOGFONTW logfont_of(const XFontStruct* xfs) {
  LOGFONTW lf;
  std::memset(&lf, 0, sizeof lf);
  auto it = g_fonts.find(xfs->fid);
  if (it != g_fonts.end()) GetObjectW(it->second.font, sizeof lf, &lf);
  return lf;
}

TEST_F(Win32Font, NamesChooseFaceHeightWeightAndSlant) {
  struct Case {
    const char* name;
    const wchar_t* face;
    int height;
    bool bold;
    bool italic;
  };
  const Case cases[] = {
      {"-misc-fixed-medium-r-normal--13-*", L"Consolas", -13, false, false},
      {nullptr, L"Consolas", -13, false, false},
      {"-adobe-helvetica-bold-o-normal--17-*", L"Tahoma", -17, true, false},
      {"-misc-fixed-medium-r-normal--*-*", L"Consolas", -13, false, false},
      {"helvetica", L"Tahoma", -13, false, false},
      {"Courier BOLD", L"Consolas", -13, true, false},
      {"-bitstream-charter-medium-i-normal--20-*", L"Tahoma", -20, false, true},
      {"DejaVu Sans Mono Oblique", L"Consolas", -13, false, true},
      {"Sans Italic", L"Tahoma", -13, false, true},
      {"-x-y-z-r-normal--0-*", L"Tahoma", -13, false, false},
  };
  for (const Case& k : cases) {
    const char* label = k.name ? k.name : "(null)";
    XFontStruct* xfs = XLoadQueryFont(dpy, k.name);
    ASSERT_NE(xfs, nullptr) << label;
    const LOGFONTW lf = logfont_of(xfs);
    EXPECT_STREQ(lf.lfFaceName, k.face) << label;
    EXPECT_EQ(lf.lfHeight, k.height) << label;
    EXPECT_EQ(lf.lfWeight, k.bold ? FW_BOLD : FW_NORMAL) << label;
    EXPECT_EQ(lf.lfItalic != 0, k.italic) << label;
    const bool fixed = std::wcscmp(k.face, L"Consolas") == 0;
    EXPECT_EQ(lf.lfPitchAndFamily, fixed ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS))
        << label;
    EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY) << label;
  }
}

TEST_F(Win32Font, MetricsComeFromTheFace) {
  XFontStruct* xfs = XLoadQueryFont(dpy, "-misc-fixed-medium-r-normal--13-*");
  ASSERT_NE(xfs, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, g_fonts.at(xfs->fid).font);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  SIZE m;
  GetTextExtentPoint32W(dc, L"M", 1, &m);
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_EQ(xfs->ascent, tm.tmAscent);
  EXPECT_EQ(xfs->descent, tm.tmDescent);
  EXPECT_GT(xfs->ascent + xfs->descent, 0);
  EXPECT_EQ(xfs->max_bounds.ascent, tm.tmAscent);
  EXPECT_EQ(xfs->min_bounds.descent, tm.tmDescent);
  EXPECT_EQ(xfs->max_bounds.width, m.cx);  // fixed face: the width of "M" both ways
  EXPECT_EQ(xfs->min_bounds.width, m.cx);
  EXPECT_EQ(xfs->min_char_or_byte2, 32u);
  EXPECT_EQ(xfs->max_char_or_byte2, 255u);
  EXPECT_EQ(xfs->per_char, nullptr);
  EXPECT_EQ(xfs->n_properties, 0);

  XFontStruct* prop = XLoadQueryFont(dpy, "-adobe-helvetica-medium-r-normal--12-*");
  ASSERT_NE(prop, nullptr);
  EXPECT_GE(prop->max_bounds.width, prop->min_bounds.width);
  EXPECT_GT(prop->min_bounds.width, 0);
}

TEST_F(Win32Font, EachLoadIsItsOwnFont) {
  XFontStruct* a = XLoadQueryFont(dpy, "fixed");
  XFontStruct* b = XLoadQueryFont(dpy, "fixed");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->fid, b->fid);
  EXPECT_EQ(b->fid, a->fid + 1);
  EXPECT_NE(g_fonts.at(a->fid).font, g_fonts.at(b->fid).font);

  const XFontStruct copy = *a;
  EXPECT_EQ(XFreeFont(dpy, a), 1);
  EXPECT_EQ(g_fonts.count(copy.fid), 0u);
  XFontStruct again = copy;
  EXPECT_EQ(XFreeFont(dpy, &again), 1);  // nothing left to free
  EXPECT_EQ(XFreeFont(dpy, nullptr), 0);
  // Ids are never reused, even across displays.
  const Font last = b->fid;
  EXPECT_EQ(XLoadQueryFont(dpy, "fixed")->fid, last + 1);
  XCloseDisplay(dpy);
  EXPECT_TRUE(g_fonts.empty());
  dpy = XOpenDisplay(nullptr);
  EXPECT_EQ(XLoadQueryFont(dpy, "fixed")->fid, last + 2);
}

// A second free finds its structure gone from the table and touches nothing, whatever was
// loaded since; nor does freeing a structure that only names a live font's id.
TEST_F(Win32Font, FreeingTwiceLeavesOtherFontsAlone) {
  XFontStruct* a = XLoadQueryFont(dpy, "fixed");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(XFreeFont(dpy, a), 1);
  XFontStruct* b = XLoadQueryFont(dpy, "-adobe-helvetica-medium-r-normal--14-*");
  ASSERT_NE(b, nullptr);
  const Font b_id = b->fid;
  EXPECT_NE(b, a);  // a freed font's block is not handed to a later one
  EXPECT_EQ(XFreeFont(dpy, a), 1);
  ASSERT_EQ(g_fonts.count(b_id), 1u);
  EXPECT_EQ(g_fonts.at(b_id).xfs, b);

  XFontStruct stranger;
  std::memset(&stranger, 0, sizeof stranger);
  stranger.fid = b_id;
  EXPECT_EQ(XFreeFont(dpy, &stranger), 1);
  ASSERT_EQ(g_fonts.count(b_id), 1u);
  const int width = XTextWidth(b, "Hello", 5);
  EXPECT_GT(width, 0);
  EXPECT_NE(width, 5 * b->max_bounds.width);  // still measured with its GDI font
  EXPECT_EQ(XFreeFont(dpy, b), 1);
  EXPECT_EQ(g_fonts.count(b_id), 0u);
}

TEST_F(Win32Font, TextWidthCountsUtf8ByCharacters) {
  XFontStruct* f = XLoadQueryFont(dpy, "-adobe-helvetica-medium-r-normal--14-*");
  ASSERT_NE(f, nullptr);
  auto gdi_width = [&](const wchar_t* text) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, g_fonts.at(f->fid).font);
    SIZE s{0, 0};
    GetTextExtentPoint32W(dc, text, static_cast<int>(std::wcslen(text)), &s);
    SelectObject(dc, old);
    DeleteDC(dc);
    return static_cast<int>(s.cx);
  };
  EXPECT_GT(XTextWidth(f, "Hello", 5), 0);
  EXPECT_EQ(XTextWidth(f, "Hello", 5), gdi_width(L"Hello"));
  // "é–" is five bytes and two characters.
  EXPECT_EQ(XTextWidth(f, "\xC3\xA9\xE2\x80\x93", 5), gdi_width(L"\u00e9\u2013"));
  EXPECT_NE(XTextWidth(f, "\xC3\xA9\xE2\x80\x93", 5), gdi_width(L"\u00c3\u00a9\u00e2\u0080\u0093"));
  // count is in bytes; a NUL inside them ends the text.
  EXPECT_EQ(XTextWidth(f, "abcdef", 3), gdi_width(L"abc"));
  EXPECT_EQ(XTextWidth(f, "ab\0cd", 5), gdi_width(L"ab"));
  EXPECT_EQ(XTextWidth(f, "abc", 0), 0);
  EXPECT_EQ(XTextWidth(f, "abc", -1), 0);
  EXPECT_EQ(XTextWidth(f, nullptr, 3), 0);
  EXPECT_EQ(XTextWidth(nullptr, "abc", 3), 0);
}

TEST_F(Win32Font, ForeignStructuresMeasureByMaxBounds) {
  XFontStruct foreign;
  std::memset(&foreign, 0, sizeof foreign);
  foreign.fid = 0xFFFF0000;
  foreign.max_bounds.width = 7;
  EXPECT_EQ(XTextWidth(&foreign, "\xC3\xA9xyz", 5), 35);
}

TEST(Win32Widen, ConvertsUtf8AndReplacesInvalidBytes) {
  EXPECT_EQ(widen(nullptr), L"");
  EXPECT_EQ(widen(""), L"");
  EXPECT_EQ(widen("a\xC3\xA9"), L"a\u00e9");
  EXPECT_EQ(widen("\xF0\x9F\x98\x80"), L"\U0001F600");
  EXPECT_EQ(widen("x\xFFy"), L"x\uFFFDy");
}

}  // namespace
