// GCs and the drawing calls of the Win32 Xlib layer, pixel-exact in the bitmaps: X's
// inclusive geometry, arcs, polygons, clips, raster functions and area copies.
#include "win32_fixture.h"

#include <cstring>
#include <functional>

using w32test::count_pixels;
using w32test::picture;
using w32test::pixel;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kInk = 0x0000FF;

class Win32Draw : public w32test::Win32Test {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    p = canvas(12, 8);
    gc = XCreateGC(dpy, p, 0, nullptr);
    XSetForeground(dpy, gc, kInk);
  }
  std::vector<std::string> ink() { return picture(p, kInk); }

  Pixmap p = 0;
  GC gc = nullptr;
};

TEST_F(Win32Draw, NewGcHoldsTheXDefaults) {
  const _XGC& g = *gc;
  EXPECT_EQ(g.background, 0xFFFFFFu);
  EXPECT_EQ(g.line_width, 0);
  EXPECT_EQ(g.line_style, LineSolid);
  EXPECT_EQ(g.cap_style, CapButt);
  EXPECT_EQ(g.join_style, JoinMiter);
  EXPECT_EQ(g.function, GXcopy);
  EXPECT_EQ(g.arc_mode, ArcPieSlice);
  EXPECT_EQ(g.font, 0u);
  EXPECT_EQ(g.clip_mask, 0u);
  EXPECT_FALSE(g.has_clip_rects);

  XGCValues v;
  std::memset(&v, 0, sizeof v);
  v.foreground = 0x123456;
  v.line_width = 4;
  v.function = GXxor;
  v.arc_mode = ArcChord;
  v.plane_mask = 7;  // not a field of this layer: ignored
  GC made = XCreateGC(dpy, p, GCForeground | GCLineWidth | GCArcMode | GCPlaneMask, &v);
  EXPECT_EQ(made->foreground, 0x123456u);
  EXPECT_EQ(made->line_width, 4);
  EXPECT_EQ(made->arc_mode, ArcChord);
  EXPECT_EQ(made->function, GXcopy);  // its bit was not in the mask
  XGCValues back;
  std::memset(&back, 0, sizeof back);
  ASSERT_EQ(XGetGCValues(dpy, made, GCForeground | GCLineWidth | GCFunction, &back), 1);
  EXPECT_EQ(back.foreground, 0x123456u);
  EXPECT_EQ(back.line_width, 4);
  EXPECT_EQ(back.function, GXcopy);
  EXPECT_EQ(back.arc_mode, 0);  // not asked for
  EXPECT_EQ(XChangeGC(dpy, made, GCFunction, nullptr), 0);
  EXPECT_EQ(XChangeGC(dpy, nullptr, GCFunction, &v), 0);
  EXPECT_EQ(XFreeGC(dpy, made), 1);
  EXPECT_EQ(XFreeGC(dpy, made), 0);
}

TEST_F(Win32Draw, ThinLinesIncludeTheirEndPixelWideLinesStopAtIt) {
  ASSERT_EQ(XDrawLine(dpy, p, gc, 0, 0, 5, 0), 1);
  EXPECT_EQ(ink()[0], "######......");
  EXPECT_EQ(count_pixels(p, kInk), 6);
  XDrawLine(dpy, p, gc, 11, 7, 11, 3);
  EXPECT_EQ(count_pixels(p, kInk), 11);
  // As in X, a line of width 1 or more with butt caps ends before its end point.
  XSetLineAttributes(dpy, gc, 1, LineSolid, CapButt, JoinMiter);
  XDrawLine(dpy, p, gc, 0, 2, 5, 2);
  EXPECT_EQ(ink()[2], "#####.......");
  XPoint pts[] = {{0, 4}, {3, 4}, {3, 6}};
  XDrawLines(dpy, p, gc, pts, 3, CoordModeOrigin);
  EXPECT_EQ(ink()[4].substr(0, 8), "####....");
  EXPECT_EQ(ink()[5].substr(0, 8), "...#....");
  EXPECT_EQ(ink()[6].substr(0, 8), "........");
}

TEST_F(Win32Draw, DashedLinesAreFourOnFourOff) {
  const Pixmap q = canvas(40, 6);
  for (unsigned width : {0u, 1u}) {
    XSetLineAttributes(dpy, gc, width, LineOnOffDash, CapButt, JoinMiter);
    XDrawLine(dpy, q, gc, 0, 1 + 3 * width, 32, 1 + 3 * width);
  }
  // A thin line keeps its end point when a dash is on there, a wide one never.
  EXPECT_EQ(picture(q, kInk)[1].substr(0, 34), "####....####....####....####....#.");
  EXPECT_EQ(picture(q, kInk)[4].substr(0, 34), "####....####....####....####......");

  // Thin dashes run on across the joints of a polyline; the end point falls on a dash (11
  // pixels from the start) or in a gap (12), as on an X server.
  const Pixmap r = canvas(40, 4);
  XSetLineAttributes(dpy, gc, 0, LineOnOffDash, CapButt, JoinMiter);
  XPoint on[] = {{0, 0}, {10, 0}, {10, 1}};
  XPoint off[] = {{20, 0}, {30, 0}, {30, 2}};
  XDrawLines(dpy, r, gc, on, 3, CoordModeOrigin);
  XDrawLines(dpy, r, gc, off, 3, CoordModeOrigin);
  const std::vector<std::string> want = {
      "####....###.........####....###.........", "..........#...................#.........",
      "........................................", "........................................"};
  EXPECT_EQ(picture(r, kInk), want);
  XDrawLine(dpy, r, gc, 0, 3, 29, 3);
  EXPECT_EQ(picture(r, kInk)[3].substr(0, 31), "####....####....####....####...");
}

TEST_F(Win32Draw, WideAndRoundPensUseTheGeometricPen) {
  XSetLineAttributes(dpy, gc, 3, LineSolid, CapButt, JoinMiter);
  XDrawLine(dpy, p, gc, 2, 4, 9, 4);
  const auto rows = ink();
  EXPECT_EQ(rows[2], "............");
  EXPECT_EQ(rows[3].substr(3, 6), "######");
  EXPECT_EQ(rows[4].substr(3, 6), "######");
  EXPECT_EQ(rows[5].substr(3, 6), "######");
  EXPECT_EQ(rows[6], "............");
  // Width 0 draws as width 1.
  Pixmap q = canvas(12, 8);
  XSetLineAttributes(dpy, gc, 0, LineSolid, CapButt, JoinRound);
  XDrawLine(dpy, q, gc, 0, 2, 6, 2);
  EXPECT_EQ(count_pixels(q, kInk), 7);
}

TEST_F(Win32Draw, LinesAndPointsWithRelativeCoordinates) {
  XPoint pts[] = {{1, 1}, {4, 0}, {0, 3}};
  ASSERT_EQ(XDrawLines(dpy, p, gc, pts, 3, CoordModePrevious), 1);
  const auto rows = ink();
  EXPECT_EQ(rows[1], ".#####......");
  EXPECT_EQ(rows[4], ".....#......");
  EXPECT_EQ(count_pixels(p, kInk), 8);
  EXPECT_EQ(XDrawLines(dpy, p, gc, pts, 1, CoordModeOrigin), 0);

  Pixmap q = canvas(12, 8);
  XPoint dots[] = {{2, 2}, {3, 1}, {-1, 1}};
  EXPECT_EQ(XDrawPoints(dpy, q, gc, dots, 3, CoordModePrevious), 1);
  EXPECT_EQ(pixel(q, 2, 2), kInk);
  EXPECT_EQ(pixel(q, 5, 3), kInk);
  EXPECT_EQ(pixel(q, 4, 4), kInk);
  EXPECT_EQ(count_pixels(q, kInk), 3);
  EXPECT_EQ(XDrawPoint(dpy, q, gc, 0, 0), 1);
  EXPECT_EQ(pixel(q, 0, 0), kInk);
}

TEST_F(Win32Draw, RectangleOutlinesCoverWidthPlusOne) {
  ASSERT_EQ(XDrawRectangle(dpy, p, gc, 2, 1, 5, 3), 1);
  const std::vector<std::string> want = {"............", "..######....", "..#....#....",
                                         "..#....#....", "..######....", "............",
                                         "............", "............"};
  EXPECT_EQ(ink(), want);
  Pixmap q = canvas(12, 8);
  XRectangle rs[] = {{0, 0, 2, 2}, {6, 4, 3, 1}};
  EXPECT_EQ(XDrawRectangles(dpy, q, gc, rs, 2), 1);
  EXPECT_EQ(count_pixels(q, kInk), 8 + 8);
}

TEST_F(Win32Draw, FillsAreExclusiveAndEmptyFillsDrawNothing) {
  ASSERT_EQ(XFillRectangle(dpy, p, gc, 1, 1, 0, 5), 1);
  ASSERT_EQ(XFillRectangle(dpy, p, gc, 1, 1, 5, 0), 1);
  EXPECT_EQ(count_pixels(p, kInk), 0);
  XFillRectangle(dpy, p, gc, 1, 2, 3, 2);
  EXPECT_EQ(ink()[2], ".###........");
  EXPECT_EQ(ink()[3], ".###........");
  EXPECT_EQ(count_pixels(p, kInk), 6);
  XRectangle rs[] = {{8, 0, 2, 2}, {-1, 7, 3, 5}};
  EXPECT_EQ(XFillRectangles(dpy, p, gc, rs, 2), 1);
  EXPECT_EQ(count_pixels(p, kInk), 6 + 4 + 2);
}

TEST_F(Win32Draw, ArcsWithNegativeExtentsMatchTheirMirror) {
  const Pixmap a = canvas(40, 40), b = canvas(40, 40), other = canvas(40, 40);
  XDrawArc(dpy, a, gc, 4, 4, 30, 30, 0, -5760);
  XDrawArc(dpy, b, gc, 4, 4, 30, 30, -5760, 5760);
  XDrawArc(dpy, other, gc, 4, 4, 30, 30, 0, 5760);
  EXPECT_GT(count_pixels(a, kInk), 15);
  EXPECT_EQ(picture(a, kInk), picture(b, kInk));
  EXPECT_NE(picture(a, kInk), picture(other, kInk));
  // The lower-right quarter: ink below and right of the centre only.
  const auto rows = picture(a, kInk);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (rows[y][x] == '#') {
        EXPECT_GE(x, 18);
        EXPECT_GE(y, 18);
      }
}

TEST_F(Win32Draw, FullArcsPiesAndChords) {
  const Pixmap circle = canvas(21, 21);
  XDrawArc(dpy, circle, gc, 0, 0, 20, 20, 0, 360 * 64);
  EXPECT_EQ(pixel(circle, 10, 0), kInk);
  EXPECT_EQ(pixel(circle, 10, 20), kInk);
  EXPECT_EQ(pixel(circle, 0, 10), kInk);
  EXPECT_EQ(pixel(circle, 20, 10), kInk);
  EXPECT_EQ(pixel(circle, 10, 10), kWhite);  // hollow

  const Pixmap disc = canvas(21, 21);
  XFillArc(dpy, disc, gc, 0, 0, 20, 20, 90 * 64, -400 * 64);
  EXPECT_EQ(pixel(disc, 10, 10), kInk);
  EXPECT_EQ(pixel(disc, 1, 1), kWhite);

  // A pie of the upper-right quarter includes the centre; a chord of it does not.
  const Pixmap pie = canvas(21, 21), chord = canvas(21, 21);
  XFillArc(dpy, pie, gc, 0, 0, 20, 20, 0, 90 * 64);
  EXPECT_EQ(pixel(pie, 14, 6), kInk);
  EXPECT_EQ(pixel(pie, 11, 9), kInk);
  EXPECT_EQ(pixel(pie, 6, 14), kWhite);
  EXPECT_EQ(pixel(pie, 6, 6), kWhite);
  XGCValues v;
  v.arc_mode = ArcChord;
  XChangeGC(dpy, gc, GCArcMode, &v);
  XFillArc(dpy, chord, gc, 0, 0, 20, 20, 0, 90 * 64);
  EXPECT_EQ(pixel(chord, 16, 4), kInk);
  EXPECT_EQ(pixel(chord, 11, 9), kWhite);
  EXPECT_LT(count_pixels(chord, kInk), count_pixels(pie, kInk));
}

TEST_F(Win32Draw, PolygonsFillTheirInside) {
  const Pixmap q = canvas(20, 20);
  XPoint tri[] = {{2, 2}, {16, 0}, {0, 14}};  // relative: (2,2) (18,2) (18,16)
  ASSERT_EQ(XFillPolygon(dpy, q, gc, tri, 3, Convex, CoordModePrevious), 1);
  EXPECT_EQ(pixel(q, 16, 5), kInk);
  EXPECT_EQ(pixel(q, 4, 12), kWhite);
  EXPECT_EQ(pixel(q, 19, 19), kWhite);
  XPoint two[] = {{0, 0}, {5, 5}};
  EXPECT_EQ(XFillPolygon(dpy, q, gc, two, 2, Convex, CoordModeOrigin), 0);
}

TEST_F(Win32Draw, ClipMaskKeepsOnlyItsNonZeroPixels) {
  // Mask 4 x 2: row 0 "1100", row 1 "0001"; origin (3, 2).
  const unsigned char bits[] = {0x03, 0x08};
  const Pixmap mask = XCreateBitmapFromData(dpy, 1, reinterpret_cast<const char*>(bits), 4, 2);
  XSetClipMask(dpy, gc, mask);
  XSetClipOrigin(dpy, gc, 3, 2);
  XFillRectangle(dpy, p, gc, 0, 0, 12, 8);
  const auto rows = ink();
  EXPECT_EQ(rows[2], "...##.......");
  EXPECT_EQ(rows[3], "......#.....");
  EXPECT_EQ(count_pixels(p, kInk), 3);

  // An all-zero mask clips everything away, lines and copies included.
  const Pixmap empty = XCreatePixmap(dpy, 1, 12, 8, 1);
  const Pixmap q = canvas(12, 8);
  XSetClipMask(dpy, gc, empty);
  XFillRectangle(dpy, q, gc, 0, 0, 12, 8);
  XDrawLine(dpy, q, gc, 0, 0, 11, 7);
  XCopyArea(dpy, p, q, gc, 0, 0, 12, 8, 0, 0);
  EXPECT_EQ(count_pixels(q, kInk), 0);

  // A clip mask naming no drawable means no clip.
  XSetClipMask(dpy, gc, 999);
  XFillRectangle(dpy, q, gc, 0, 0, 2, 2);
  EXPECT_EQ(count_pixels(q, kInk), 4);
}

TEST_F(Win32Draw, ClipRectanglesAndTheirReset) {
  XRectangle rs[] = {{0, 0, 2, 1}, {5, 3, 1, 2}};
  XSetClipRectangles(dpy, gc, 1, 1, rs, 2, Unsorted);
  XFillRectangle(dpy, p, gc, 0, 0, 12, 8);
  auto rows = ink();
  EXPECT_EQ(rows[1], ".##.........");
  EXPECT_EQ(rows[4], "......#.....");
  EXPECT_EQ(rows[5], "......#.....");
  EXPECT_EQ(count_pixels(p, kInk), 4);

  // No rectangles in force: everything is clipped.
  const Pixmap q = canvas(12, 8);
  XSetClipRectangles(dpy, gc, 0, 0, nullptr, 0, Unsorted);
  XFillRectangle(dpy, q, gc, 0, 0, 12, 8);
  EXPECT_EQ(count_pixels(q, kInk), 0);

  // XSetClipMask turns the rectangles off.
  XSetClipRectangles(dpy, gc, 0, 0, rs, 2, Unsorted);
  XSetClipMask(dpy, gc, None);
  EXPECT_FALSE(gc->has_clip_rects);
  XFillRectangle(dpy, q, gc, 0, 0, 12, 8);
  EXPECT_EQ(count_pixels(q, kInk), 96);
}

TEST_F(Win32Draw, XorLinesXorTheirEndPixelToo) {
  const Pixmap q = canvas(8, 2, 0x00FF00);
  XSetForeground(dpy, gc, 0xFF0000);
  XSetFunction(dpy, gc, GXxor);
  XDrawLine(dpy, q, gc, 0, 0, 5, 0);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(pixel(q, x, 0), 0xFFFF00u) << x;
  EXPECT_EQ(pixel(q, 6, 0), 0x00FF00u);
  // A shorter line again restores what it covers, as on an X server.
  XDrawLine(dpy, q, gc, 0, 0, 4, 0);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(pixel(q, x, 0), 0x00FF00u) << x;
  EXPECT_EQ(pixel(q, 5, 0), 0xFFFF00u);

  XSetFunction(dpy, gc, GXnoop);
  XDrawLine(dpy, q, gc, 0, 1, 3, 1);
  EXPECT_EQ(pixel(q, 1, 1), 0x00FF00u);
  EXPECT_EQ(pixel(q, 3, 1), 0x00FF00u);
}

// Every drawing call paints its pixels once with the GC's function: the pixels a plain copy
// paints get the function's value (read back from an X server: foreground 0x0000FF on
// 0x123456), all others stay, and the top byte stays 0.
TEST_F(Win32Draw, EveryDrawingCallAppliesTheFunction) {
  constexpr uint32_t kOld = 0x123456;
  struct Function {
    int function;
    const char* name;
    uint32_t value;
  };
  const Function functions[] = {{GXinvert, "GXinvert", 0xEDCBA9},
                                {GXset, "GXset", 0xFFFFFF},
                                {GXclear, "GXclear", 0x000000},
                                {GXnoop, "GXnoop", kOld},
                                {GXxor, "GXxor", 0x1234A9}};
  struct Call {
    const char* name;
    std::function<void(Pixmap, GC)> draw;
  };
  const std::vector<Call> calls = {
      {"XFillRectangle", [&](Pixmap t, GC g) { XFillRectangle(dpy, t, g, 1, 1, 4, 3); }},
      {"XFillRectangles",
       [&](Pixmap t, GC g) {
         XRectangle rs[] = {{0, 0, 3, 2}, {6, 4, 5, 3}};
         XFillRectangles(dpy, t, g, rs, 2);
       }},
      {"XDrawPoint", [&](Pixmap t, GC g) { XDrawPoint(dpy, t, g, 3, 2); }},
      {"XDrawLine", [&](Pixmap t, GC g) { XDrawLine(dpy, t, g, 0, 0, 7, 3); }},
      {"XDrawLine wide",
       [&](Pixmap t, GC g) {
         XSetLineAttributes(dpy, g, 3, LineSolid, CapButt, JoinMiter);
         XDrawLine(dpy, t, g, 1, 4, 10, 4);
         XSetLineAttributes(dpy, g, 0, LineSolid, CapButt, JoinMiter);
       }},
      {"XDrawLines closed",
       [&](Pixmap t, GC g) {
         XPoint pts[] = {{1, 1}, {6, 1}, {6, 5}, {1, 5}, {1, 1}};
         XDrawLines(dpy, t, g, pts, 5, CoordModeOrigin);
       }},
      {"XDrawRectangle", [&](Pixmap t, GC g) { XDrawRectangle(dpy, t, g, 2, 1, 6, 4); }},
      {"XDrawArc", [&](Pixmap t, GC g) { XDrawArc(dpy, t, g, 1, 0, 9, 7, 0, 360 * 64); }},
      {"XFillArc", [&](Pixmap t, GC g) { XFillArc(dpy, t, g, 1, 0, 9, 7, 0, 360 * 64); }},
      {"XFillArc pie",
       [&](Pixmap t, GC g) { XFillArc(dpy, t, g, 0, 0, 11, 8, 30 * 64, 200 * 64); }},
      {"XFillPolygon",
       [&](Pixmap t, GC g) {
         XPoint tri[] = {{1, 0}, {11, 3}, {2, 7}};
         XFillPolygon(dpy, t, g, tri, 3, Convex, CoordModeOrigin);
       }},
  };
  for (const Call& call : calls) {
    const Pixmap plain = canvas(12, 8, kOld);
    call.draw(plain, gc);
    const std::vector<std::string> painted = picture(plain, kInk);
    ASSERT_GT(count_pixels(plain, kInk), 0) << call.name;
    for (const Function& f : functions) {
      const Pixmap t = canvas(12, 8, kOld);
      XSetFunction(dpy, gc, f.function);
      call.draw(t, gc);
      XSetFunction(dpy, gc, GXcopy);
      // The picture of the plain copy, with '?' wherever a pixel is not what it should be.
      std::vector<std::string> got = painted;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
          if (pixel(t, x, y) != (painted[y][x] == '#' ? f.value : kOld)) got[y][x] = '?';
      EXPECT_EQ(got, painted) << call.name << " with " << f.name;
    }
  }
}

// GDI text takes no raster operation; text under a function paints the pixels of its
// glyphs once with the function's value, and the same pixels whatever the function.
TEST_F(Win32Draw, TextAppliesTheFunction) {
  constexpr uint32_t kOld = 0x123456;
  XFontStruct* font = XLoadQueryFont(dpy, "-misc-fixed-medium-r-normal--13-*");
  ASSERT_NE(font, nullptr);
  XSetFont(dpy, gc, font->fid);
  struct Case {
    int function;
    uint32_t value;
  };
  const Case cases[] = {
      {GXxor, 0x1234A9}, {GXinvert, 0xEDCBA9}, {GXset, 0xFFFFFF}, {GXclear, 0x000000}};
  std::vector<std::string> glyphs;
  for (const Case& k : cases) {
    const Pixmap t = canvas(40, 20, kOld);
    XSetFunction(dpy, gc, k.function);
    ASSERT_EQ(XDrawString(dpy, t, gc, 3, 15, "Hx", 2), 1);
    EXPECT_EQ(count_pixels(t, kOld) + count_pixels(t, k.value), 40 * 20) << k.function;
    EXPECT_GT(count_pixels(t, k.value), 10) << k.function;
    if (glyphs.empty()) glyphs = picture(t, k.value);
    EXPECT_EQ(picture(t, k.value), glyphs) << k.function;
    if (k.function == GXxor) {
      XDrawString(dpy, t, gc, 3, 15, "Hx", 2);
      EXPECT_EQ(count_pixels(t, kOld), 40 * 20);
    }
  }
  const Pixmap t = canvas(40, 20, kOld);
  XSetFunction(dpy, gc, GXnoop);
  XDrawString(dpy, t, gc, 3, 15, "Hx", 2);
  EXPECT_EQ(count_pixels(t, kOld), 40 * 20);
}

TEST_F(Win32Draw, CopiesApplyTheFunction) {
  struct Case {
    int function;
    uint32_t value;  // of a copied pixel: source 0x0F0F0F onto 0x123456, as on an X server
  };
  const Case cases[] = {{GXcopy, 0x0F0F0F}, {GXxor, 0x1D3B59}, {GXinvert, 0xEDCBA9},
                        {GXset, 0xFFFFFF},  {GXclear, 0},      {GXnoop, 0x123456}};
  const Pixmap source = canvas(4, 4, 0x0F0F0F);
  for (const Case& k : cases) {
    const Pixmap t = canvas(6, 4, 0x123456);
    XSetFunction(dpy, gc, k.function);
    ASSERT_EQ(XCopyArea(dpy, source, t, gc, 0, 0, 3, 2, 1, 1), 1);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool copied = x >= 1 && x < 4 && y >= 1 && y < 3;
        EXPECT_EQ(pixel(t, x, y), copied ? k.value : 0x123456u)
            << "function " << k.function << " at " << x << "," << y;
      }
  }
}

// Filled shapes cover the pixels an X server fills (pictures read back from Xvfb): pixel
// centres inside the outline, those on it when the inside is to the right or below.
TEST_F(Win32Draw, FillsCoverThePixelsXFills) {
  struct Case {
    const char* name;
    std::function<void(Pixmap)> draw;
    std::vector<std::string> want;
  };
  auto polygon = [&](std::vector<XPoint> pts, int shape) {
    return [&, pts, shape](Pixmap t) mutable {
      XFillPolygon(dpy, t, gc, pts.data(), static_cast<int>(pts.size()), shape, CoordModeOrigin);
    };
  };
  auto arc = [&](int x, int y, unsigned w, unsigned h, int a1, int a2, int mode) {
    return [&, x, y, w, h, a1, a2, mode](Pixmap t) {
      XGCValues v;
      v.arc_mode = mode;
      XChangeGC(dpy, gc, GCArcMode, &v);
      XFillArc(dpy, t, gc, x, y, w, h, a1, a2);
    };
  };
  const std::vector<Case> cases = {
      {"triangle",
       polygon({{1, 1}, {9, 2}, {3, 8}}, Convex),
       {"............", "............", "..#######...", "..######....", "..#####.....",
        "...###......", "...##.......", "...#........", "............", "............",
        "............", "............"}},
      {"square",
       polygon({{1, 1}, {9, 1}, {9, 6}, {1, 6}}, Convex),
       {"............", ".########...", ".########...", ".########...", ".########...",
        ".########...", "............", "............", "............", "............",
        "............", "............"}},
      {"even-odd",
       polygon({{1, 1}, {11, 1}, {11, 10}, {1, 10}, {1, 4}, {8, 4}, {8, 7}, {4, 7}, {4, 1}},
               Complex),
       {"............", "....#######.", "....#######.", "....#######.", ".###....###.",
        ".###....###.", ".###....###.", ".##########.", ".##########.", ".##########.",
        "............", "............"}},
      {"disc",
       arc(1, 1, 10, 10, 0, 360 * 64, ArcPieSlice),
       {"............", "......#.....", "...######...", "..########..", "..#########.",
        "..#########.", ".##########.", "..#########.", "..#########.", "..########..",
        "...######...", "............"}},
      {"ellipse",
       arc(0, 1, 11, 7, 0, 360 * 64, ArcPieSlice),
       {"............", "............", "..########..", ".##########.", ".##########.",
        ".##########.", ".##########.", "..########..", "............", "............",
        "............", "............"}},
      {"pie",
       arc(0, 0, 12, 12, 0, 90 * 64, ArcPieSlice),
       {"......#.....", "......####..", "......#####.", "......######", "......######",
        "......######", "............", "............", "............", "............",
        "............", "............"}},
      {"pie running clockwise",
       arc(0, 0, 12, 8, 50 * 64, -140 * 64, ArcPieSlice),
       {"............", "............", ".........###", "........####", "......######",
        "......######", "......######", "......####..", "............", "............",
        "............", "............"}},
      {"pie past half a turn",
       arc(0, 0, 12, 12, 30 * 64, 270 * 64, ArcPieSlice),
       {"......#.....", "...#######..", "..#########.", ".###########", ".#########..",
        ".#######....", "######......", ".######.....", ".#######....", ".#######....",
        "..#######...", "...######..."}},
      {"chord",
       arc(0, 0, 12, 12, 0, 90 * 64, ArcChord),
       {"......#.....", ".......###..", "........###.", ".........###", "..........##",
        "...........#", "............", "............", "............", "............",
        "............", "............"}},
      {"chord past half a turn",
       arc(0, 0, 12, 8, -10 * 64, 200 * 64, ArcChord),
       {"......#.....", "...#######..", ".###########", ".###########", "############",
        "............", "............", "............", "............", "............",
        "............", "............"}},
  };
  for (const Case& k : cases) {
    const Pixmap t = canvas(12, 12);
    k.draw(t);
    EXPECT_EQ(picture(t, kInk), k.want) << k.name;
  }
}

TEST_F(Win32Draw, CopyAreaBetweenAWindowAndAPixmap) {
  const Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 16, 10, 0, 0, 0x202020);
  XFillRectangle(dpy, w, gc, 2, 2, 3, 3);
  const Pixmap q = canvas(16, 10);
  ASSERT_EQ(XCopyArea(dpy, w, q, gc, 1, 1, 6, 6, 8, 2), 1);
  EXPECT_EQ(pixel(q, 8, 2), 0x202020u);
  EXPECT_EQ(pixel(q, 9, 3), kInk);
  EXPECT_EQ(pixel(q, 11, 5), kInk);
  EXPECT_EQ(pixel(q, 12, 6), 0x202020u);
  EXPECT_EQ(pixel(q, 14, 2), kWhite);
  EXPECT_EQ(count_pixels(q, kInk), 9);
  // And back, onto the window.
  ASSERT_EQ(XCopyArea(dpy, q, w, nullptr, 9, 3, 3, 3, 12, 6), 1);
  EXPECT_EQ(pixel(w, 12, 6), kInk);
  EXPECT_EQ(pixel(w, 14, 8), kInk);
  EXPECT_EQ(count_pixels(w, kInk), 18);
  // A freed source or destination refuses.
  XFreePixmap(dpy, q);
  EXPECT_EQ(XCopyArea(dpy, q, w, gc, 0, 0, 2, 2, 0, 0), 0);
  EXPECT_EQ(XCopyArea(dpy, w, q, gc, 0, 0, 2, 2, 0, 0), 0);
}

TEST_F(Win32Draw, FreeingTheDefaultGcDisablesNullGcCalls) {
  EXPECT_EQ(XFillRectangle(dpy, p, nullptr, 0, 0, 1, 1), 1);  // default GC: black
  EXPECT_EQ(pixel(p, 0, 0), 0u);
  ASSERT_EQ(XFreeGC(dpy, DefaultGC(dpy, 0)), 1);
  EXPECT_EQ(DefaultGC(dpy, 0), nullptr);
  EXPECT_EQ(XFillRectangle(dpy, p, nullptr, 4, 4, 2, 2), 0);
  EXPECT_EQ(XDrawLine(dpy, p, nullptr, 4, 4, 6, 4), 0);
  EXPECT_EQ(pixel(p, 4, 4), kWhite);
}

TEST_F(Win32Draw, StringsDrawTextAtTheBaseline) {
  XFontStruct* font = XLoadQueryFont(dpy, "-misc-fixed-medium-r-normal--13-*");
  ASSERT_NE(font, nullptr);
  const Pixmap q = canvas(60, 20);
  XSetFont(dpy, gc, font->fid);
  EXPECT_EQ(XDrawString(dpy, q, gc, 2, 15, nullptr, 3), 0);
  ASSERT_EQ(XDrawString(dpy, q, gc, 2, 15, "HI", 2), 1);
  const auto rows = picture(q, kWhite);
  int inked = 0, below = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x)
      if (rows[y][x] != '#') {
        ++inked;
        if (y > 15 + font->descent) ++below;
        EXPECT_LT(x, 2 + XTextWidth(font, "HI", 2) + 1);
      }
  EXPECT_GT(inked, 10);
  EXPECT_EQ(below, 0);
  // The image variant paints no background either.
  const Pixmap r = canvas(60, 20);
  XDrawImageString(dpy, r, gc, 2, 15, "HI", 2);
  EXPECT_EQ(picture(r, kWhite), rows);
}

// Every call creates and deletes its own pen, brush and region: none may be left behind.
TEST_F(Win32Draw, DrawingLeavesNoGdiObjectsBehind) {
  const unsigned char bits[] = {0x05, 0x02};
  const Pixmap mask = XCreateBitmapFromData(dpy, 1, reinterpret_cast<const char*>(bits), 3, 2);
  XFontStruct* font = XLoadQueryFont(dpy, "fixed");
  XSetFont(dpy, gc, font->fid);
  XImage* img = XGetImage(dpy, p, 0, 0, 4, 4, AllPlanes, ZPixmap);
  auto round = [&]() {
    XSetLineAttributes(dpy, gc, 2, LineOnOffDash, CapRound, JoinRound);
    XDrawLine(dpy, p, gc, 0, 0, 9, 5);
    XSetLineAttributes(dpy, gc, 0, LineSolid, CapButt, JoinMiter);
    XSetClipMask(dpy, gc, mask);
    XFillRectangle(dpy, p, gc, 0, 0, 5, 5);
    XDrawRectangle(dpy, p, gc, 1, 1, 4, 4);
    XFillArc(dpy, p, gc, 0, 0, 8, 8, 0, 5000);
    XDrawString(dpy, p, gc, 1, 7, "ab", 2);
    XPutImage(dpy, p, gc, img, 0, 0, 2, 2, 4, 4);
    XSetClipMask(dpy, gc, None);
    XCopyArea(dpy, p, p, gc, 0, 0, 4, 4, 5, 1);
    XTextWidth(font, "abc", 3);
  };
  // GDI hands out the most recently freed handle slot first: a probe made after the rounds
  // lands in the slot of one made before them only when every object made between was freed.
  auto probe_slot = []() {
    HBRUSH b = CreateSolidBrush(0);
    const uintptr_t slot = reinterpret_cast<uintptr_t>(b) & 0xFFFF;
    DeleteObject(b);
    return slot;
  };
  round();
  const uintptr_t before = probe_slot();
  for (int i = 0; i < 200; ++i) round();
  EXPECT_EQ(probe_slot(), before);
  XDestroyImage(img);
}

}  // namespace
