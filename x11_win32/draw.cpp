// The drawing calls: text, points, lines, rectangles, arcs, polygons and area copies, each
// into the drawable's memory DC with its GC applied, its function included. X's inclusive
// geometry is kept where GDI differs (thin lines gain their end pixel, outlines cover
// (w + 1) x (h + 1) pixels); fills have no pen, so each of their pixels is painted once.
#include "x11_win32/internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Runs one drawing call under the lock with the GC applied to the drawable; 0 when refused.
template <class Draw>
int with_gc(Drawable drawable, GC gc, Paint paint, Draw&& draw) {
  Lock lock(g_mu);
  GC g = resolve_gc(gc);
  DrawableImpl* d = find_drawable_dc(drawable);
  if (!g || !d) return 0;
  Applied applied(*d, *g, paint);
  return draw(applied, *g) ? 1 : 0;
}

// A coordinate, or the end of a span, kept far outside every bitmap but away from int's
// limits, where GDI's own arithmetic would overflow.
int coord(long long v) {
  constexpr long long kFar = 1 << 20;
  return static_cast<int>(std::clamp(v, -kFar, kFar));
}

// A box from (x, y) of w x h pixels, grown by `extra` on the right and bottom.
RECT box(int x, int y, unsigned w, unsigned h, int extra) {
  return RECT{coord(x), coord(y), coord(static_cast<long long>(x) + w + extra),
              coord(static_cast<long long>(y) + h + extra)};
}

// Paints w x h pixels at (x, y) with the GC's brush and function.
void paint_block(const Applied& a, int x, int y, int w, int h) {
  PatBlt(a.dc(), x, y, w, h, a.pattern_rop());
}

// Paints, in row y, each run of columns first..last where inside(column) holds, shifted by dx.
template <class Inside>
void paint_runs(const Applied& a, long long y, long long first, long long last, long long dx,
                Inside inside) {
  for (long long x = first; x <= last;) {
    if (!inside(x)) {
      ++x;
      continue;
    }
    const long long from = x;
    while (x <= last && inside(x)) ++x;
    paint_block(a, static_cast<int>(from + dx), static_cast<int>(y), static_cast<int>(x - from), 1);
  }
}

// Absolute GDI points, resolving CoordModePrevious.
std::vector<POINT> to_points(const XPoint* points, int n, int mode) {
  std::vector<POINT> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    out[i] = POINT{points[i].x, points[i].y};
    if (mode == CoordModePrevious && i > 0) {
      out[i].x += out[i - 1].x;
      out[i].y += out[i - 1].y;
    }
  }
  return out;
}

struct ArcPoints {
  POINT start, end;
};

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadian = kPi / (180 * 64);  // one X angle unit, 1/64 degree

// Start and end points of an arc on the ellipse of box (x, y, w, h); angles in 1/64 degree.
ArcPoints arc_points(int x, int y, unsigned w, unsigned h, int a1, int a2) {
  const double t1 = a1 * kRadian;
  const double t2 = (static_cast<double>(a1) + a2) * kRadian;
  const double hw = w / 2.0, hh = h / 2.0;
  auto at = [&](double t) {
    return POINT{static_cast<LONG>(std::lround(x + hw + std::cos(t) * hw)),
                 static_cast<LONG>(std::lround(y + hh - std::sin(t) * hh))};
  };
  ArcPoints p{at(t1), at(t2)};
  // Coinciding points would make GDI draw the whole ellipse.
  if (a2 != 0 && p.start.x == p.end.x && p.start.y == p.end.y) p.end.x += 1;
  // GDI always runs counter-clockwise; a clockwise arc is the same arc reversed.
  if (a2 < 0) std::swap(p.start, p.end);
  return p;
}

constexpr int kFullTurn = 360 * 64;

// GDI text takes no raster operation. Under any function but GXcopy the text is drawn white
// on black into a scratch bitmap, and every pixel it covers at least half is painted with
// the GC's brush and function, run by run, so each pixel once and through the GC's clip.
void paint_text_pixels(const Applied& a, int x, int y, const std::wstring& wide) {
  const HDC dc = a.dc();
  TEXTMETRICW tm;
  SIZE extent{0, 0};
  if (!GetTextMetricsW(dc, &tm) ||
      !GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent))
    return;
  const int pad = tm.tmMaxCharWidth;  // for glyphs reaching past their cell
  DrawableImpl scratch;
  if (!make_dib(scratch, static_cast<unsigned>(extent.cx + 2 * pad),
                static_cast<unsigned>(tm.tmHeight)))
    return;
  fill_pixels(scratch, 0);
  const HGDIOBJ old_font = SelectObject(scratch.hdc, GetCurrentObject(dc, OBJ_FONT));
  SetTextColor(scratch.hdc, RGB(255, 255, 255));
  SetBkMode(scratch.hdc, TRANSPARENT);
  SetTextAlign(scratch.hdc, TA_BASELINE | TA_LEFT);
  TextOutW(scratch.hdc, pad, tm.tmAscent, wide.c_str(), static_cast<int>(wide.size()));
  SelectObject(scratch.hdc, old_font);
  GdiFlush();
  auto covered = [](uint32_t v) {
    return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) >= 3 * 128;
  };
  for (int row = 0; row < scratch.height; ++row) {
    const uint32_t* bits = scratch.row(row);
    paint_runs(a, y - tm.tmAscent + row, 0, scratch.width - 1, x - pad,
               [&](long long col) { return covered(bits[col]); });
  }
  release_bitmap(scratch);
}

int draw_text(Drawable d, GC gc, int x, int y, const char* text, int length) {
  Lock lock(g_mu);
  if (!text) return 0;
  return with_gc(d, gc, Paint::lines, [&](const Applied& a, const _XGC& g) {
    const std::wstring wide = widen_n(text, length);
    if (g.function != GXcopy) {
      paint_text_pixels(a, x, y, wide);
      return true;
    }
    const HDC dc = a.dc();
    const UINT old_align = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    TextOutW(dc, x, y, wide.c_str(), static_cast<int>(wide.size()));
    SetTextAlign(dc, old_align);
    return true;
  });
}

}  // namespace

int XDrawString(Display*, Drawable d, GC gc, int x, int y, const char* string, int length) {
  return draw_text(d, gc, x, y, string, length);
}

// Text is drawn transparently in this layer, so the image variant paints no background.
int XDrawImageString(Display*, Drawable d, GC gc, int x, int y, const char* string, int length) {
  return draw_text(d, gc, x, y, string, length);
}

int XDrawPoint(Display*, Drawable d, GC gc, int x, int y) {
  return with_gc(d, gc, Paint::lines, [&](const Applied& a, const _XGC&) {
    paint_block(a, x, y, 1, 1);
    return true;
  });
}

int XDrawPoints(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode) {
  if (!points) return 1;
  int px = 0, py = 0;
  for (int i = 0; i < npoints; ++i) {
    px = (mode == CoordModePrevious && i > 0) ? px + points[i].x : points[i].x;
    py = (mode == CoordModePrevious && i > 0) ? py + points[i].y : points[i].y;
    XDrawPoint(display, d, gc, px, py);
  }
  return 1;
}

int XDrawLine(Display*, Drawable d, GC gc, int x1, int y1, int x2, int y2) {
  return with_gc(d, gc, Paint::lines, [&](const Applied& a, const _XGC& g) {
    MoveToEx(a.dc(), x1, y1, nullptr);
    LineTo(a.dc(), x2, y2);
    if (gc_end_pixel(g, std::max(std::abs(x2 - x1), std::abs(y2 - y1))))
      paint_block(a, x2, y2, 1, 1);
    return true;
  });
}

int XDrawLines(Display*, Drawable d, GC gc, XPoint* points, int npoints, int mode) {
  Lock lock(g_mu);
  if (!points || npoints <= 1) return 0;
  return with_gc(d, gc, Paint::lines, [&](const Applied& a, const _XGC& g) {
    const std::vector<POINT> pts = to_points(points, npoints, mode);
    Polyline(a.dc(), pts.data(), npoints);
    long length = 0;  // the dashes run on across the joints
    for (int i = 1; i < npoints; ++i)
      length += std::max(std::abs(pts[i].x - pts[i - 1].x), std::abs(pts[i].y - pts[i - 1].y));
    // A closed polyline ends on its first pixel, which is painted already.
    const bool closed = pts.back().x == pts.front().x && pts.back().y == pts.front().y;
    if (!closed && gc_end_pixel(g, length)) paint_block(a, pts.back().x, pts.back().y, 1, 1);
    return true;
  });
}

int XDrawRectangle(Display*, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
  return with_gc(d, gc, Paint::outline, [&](const Applied& a, const _XGC&) {
    const RECT r = box(x, y, width, height, 1);
    Rectangle(a.dc(), r.left, r.top, r.right, r.bottom);
    return true;
  });
}

namespace {

// The list calls: one single call per rectangle, each taking the lock itself; always 1.
using RectangleCall = int (*)(Display*, Drawable, GC, int, int, unsigned, unsigned);
int each_rectangle(RectangleCall call, Display* display, Drawable d, GC gc,
                   const XRectangle* rectangles, int n) {
  for (int i = 0; rectangles && i < n; ++i)
    call(display, d, gc, rectangles[i].x, rectangles[i].y, rectangles[i].width,
         rectangles[i].height);
  return 1;
}

}  // namespace

int XDrawRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int n) {
  return each_rectangle(XDrawRectangle, display, d, gc, rectangles, n);
}

int XFillRectangle(Display*, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
  return with_gc(d, gc, Paint::fill, [&](const Applied& a, const _XGC&) {
    const RECT r = box(x, y, width, height, 0);
    if (width > 0 && height > 0) paint_block(a, r.left, r.top, r.right - r.left, r.bottom - r.top);
    return true;
  });
}

int XFillRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int n) {
  return each_rectangle(XFillRectangle, display, d, gc, rectangles, n);
}

int XDrawArc(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height,
             int angle1, int angle2) {
  return with_gc(d, gc, Paint::outline, [&](const Applied& a, const _XGC&) {
    const RECT r = box(x, y, width, height, 1);
    if (std::abs(angle2) >= kFullTurn) {
      Ellipse(a.dc(), r.left, r.top, r.right, r.bottom);
    } else {
      const ArcPoints p = arc_points(x, y, width, height, angle1, angle2);
      Arc(a.dc(), r.left, r.top, r.right, r.bottom, p.start.x, p.start.y, p.end.x, p.end.y);
    }
    return true;
  });
}

namespace {

// X fills the pixels whose centres (at integer coordinates) lie inside the shape; a centre on
// its border counts when the inside lies to its right, or below it on a level border.
// Testing a point a hair to the right of the centre and a smaller hair below it settles both.
constexpr double kRight = 1.0 / 1024, kBelow = 1.0 / 65536;

// The part of an ellipse that XFillArc fills, in the coordinates where the ellipse is the unit
// circle (y up): all of it, the pie slice from angle `start` running `extent` counter-clockwise,
// or the chord, the side of the line from the start point s to the end point e that holds the
// arc.
struct ArcShape {
  bool full = false;
  bool chord = false;
  double start = 0, extent = 0;
  double sx = 0, sy = 0, ex = 0, ey = 0;

  bool contains(double u, double v) const {
    if (full) return true;
    if (chord) return (ex - sx) * (v - sy) - (ey - sy) * (u - sx) < 0;
    double a = std::atan2(v, u) - start;
    a -= 2 * kPi * std::floor(a / (2 * kPi));
    return a < extent;
  }
};

ArcShape arc_shape(int angle1, int angle2, bool chord) {
  ArcShape s;
  s.full = std::abs(angle2) >= kFullTurn;
  s.chord = chord;
  s.extent = std::abs(angle2) * kRadian;
  s.start = (angle2 < 0 ? static_cast<double>(angle1) + angle2 : angle1) * kRadian;
  s.sx = std::cos(s.start);
  s.sy = std::sin(s.start);
  s.ex = std::cos(s.start + s.extent);
  s.ey = std::sin(s.start + s.extent);
  return s;
}

// Paints the pixels of the arc's shape in the ellipse of the box (x, y, w, h), row by row in
// runs, each pixel once; only the rows and columns of the clip box are looked at.
void fill_arc(const Applied& a, int x, int y, unsigned w, unsigned h, const ArcShape& shape) {
  RECT clip;
  if (w == 0 || h == 0 || GetClipBox(a.dc(), &clip) <= NULLREGION) return;
  const double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
  const long long top = std::max<long long>(y, clip.top);
  const long long bottom = std::min<long long>(static_cast<long long>(y) + h, clip.bottom);
  for (long long py = top; py < bottom; ++py) {
    const double v = (cy - (py + kBelow)) / ry;
    if (v * v >= 1) continue;
    const double half = rx * std::sqrt(1 - v * v);
    const long long first =
        std::max<long long>(static_cast<long long>(std::floor(cx - half - kRight)) + 1, clip.left);
    const long long last = std::min<long long>(
        static_cast<long long>(std::ceil(cx + half - kRight)) - 1, clip.right - 1);
    paint_runs(a, py, first, last, 0,
               [&](long long px) { return shape.contains((px + kRight - cx) / rx, v); });
  }
}

}  // namespace

int XFillArc(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height,
             int angle1, int angle2) {
  return with_gc(d, gc, Paint::fill, [&](const Applied& a, const _XGC& g) {
    if (angle2 != 0)
      fill_arc(a, x, y, width, height, arc_shape(angle1, angle2, g.arc_mode == ArcChord));
    return true;
  });
}

int XFillPolygon(Display*, Drawable d, GC gc, XPoint* points, int npoints, int, int mode) {
  Lock lock(g_mu);
  if (!points || npoints <= 2) return 0;
  // The DC's default fill mode is X's default fill rule, even-odd.
  return with_gc(d, gc, Paint::fill, [&](const Applied& a, const _XGC&) {
    const std::vector<POINT> pts = to_points(points, npoints, mode);
    Polygon(a.dc(), pts.data(), npoints);
    return true;
  });
}

int XCopyArea(Display*, Drawable src, Drawable dest, GC gc, int src_x, int src_y,
              unsigned int width, unsigned int height, int dest_x, int dest_y) {
  Lock lock(g_mu);
  const DrawableImpl* s = find_drawable_dc(src);
  if (!s) return 0;
  return with_gc(dest, gc, Paint::lines, [&](const Applied& a, const _XGC&) {
    BitBlt(a.dc(), dest_x, dest_y, static_cast<int>(width), static_cast<int>(height), s->hdc, src_x,
           src_y, a.source_rop());
    return true;
  });
}
