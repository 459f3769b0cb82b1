// The drawing calls: text, points, lines, rectangles, arcs, polygons and area copies, each
// into the drawable's memory DC with its GC applied. X's inclusive geometry is kept where GDI
// differs (thin lines gain their end pixel, outlines cover (w + 1) x (h + 1) pixels).
#include "x11_win32/internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Runs one drawing call under the lock with the GC applied to the drawable; 0 when refused.
template <class Draw>
int with_gc(Drawable drawable, GC gc, bool hollow, Draw&& draw) {
  Lock lock(g_mu);
  GC g = resolve_gc(gc);
  DrawableImpl* d = find_drawable_dc(drawable);
  if (!g || !d) return 0;
  Applied applied(*d, *g, hollow);
  return draw(applied.dc(), *g) ? 1 : 0;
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

// Start and end points of an arc on the ellipse of box (x, y, w, h); angles in 1/64 degree.
ArcPoints arc_points(int x, int y, unsigned w, unsigned h, int a1, int a2) {
  const double pi = 3.14159265358979323846;
  const double t1 = a1 / 64.0 * pi / 180.0;
  const double t2 = (static_cast<double>(a1) + a2) / 64.0 * pi / 180.0;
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

// Sets one pixel to the foreground whatever the raster mode, as SetPixelV does on Windows
// (Wine applies the mode to it).
void set_plain_pixel(HDC dc, int x, int y, unsigned long foreground) {
  const int rop = SetROP2(dc, R2_COPYPEN);
  SetPixelV(dc, x, y, to_colorref(foreground));
  if (rop) SetROP2(dc, rop);
}

int draw_text(Drawable d, GC gc, int x, int y, const char* text, int length) {
  if (!text) return 0;
  return with_gc(d, gc, false, [&](HDC dc, const _XGC&) {
    const std::wstring wide = widen_n(text, length);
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
int XDrawImageString(Display*, Drawable d, GC gc, int x, int y, const char* string,
                     int length) {
  return draw_text(d, gc, x, y, string, length);
}

int XDrawPoint(Display*, Drawable d, GC gc, int x, int y) {
  return with_gc(d, gc, false, [&](HDC dc, const _XGC& g) {
    set_plain_pixel(dc, x, y, g.foreground);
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
  return with_gc(d, gc, false, [&](HDC dc, const _XGC& g) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    if (gc_end_pixel(g, std::max(std::abs(x2 - x1), std::abs(y2 - y1))))
      set_plain_pixel(dc, x2, y2, g.foreground);
    return true;
  });
}

int XDrawLines(Display*, Drawable d, GC gc, XPoint* points, int npoints, int mode) {
  if (!points || npoints <= 1) return 0;
  return with_gc(d, gc, false, [&](HDC dc, const _XGC& g) {
    const std::vector<POINT> pts = to_points(points, npoints, mode);
    Polyline(dc, pts.data(), npoints);
    long length = 0;  // the dashes run on across the joints
    for (int i = 1; i < npoints; ++i)
      length += std::max(std::abs(pts[i].x - pts[i - 1].x), std::abs(pts[i].y - pts[i - 1].y));
    if (gc_end_pixel(g, length)) set_plain_pixel(dc, pts.back().x, pts.back().y, g.foreground);
    return true;
  });
}

int XDrawRectangle(Display*, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
  return with_gc(d, gc, true, [&](HDC dc, const _XGC&) {
    Rectangle(dc, x, y, x + static_cast<int>(width) + 1, y + static_cast<int>(height) + 1);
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
  return with_gc(d, gc, false, [&](HDC dc, const _XGC&) {
    RECT r{x, y, x + static_cast<int>(width), y + static_cast<int>(height)};
    if (width > 0 && height > 0)
      FillRect(dc, &r, static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH)));
    return true;
  });
}

int XFillRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int n) {
  return each_rectangle(XFillRectangle, display, d, gc, rectangles, n);
}

int XDrawArc(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height,
             int angle1, int angle2) {
  return with_gc(d, gc, true, [&](HDC dc, const _XGC&) {
    const int right = x + static_cast<int>(width) + 1, bottom = y + static_cast<int>(height) + 1;
    if (std::abs(angle2) >= kFullTurn) {
      Ellipse(dc, x, y, right, bottom);
    } else {
      const ArcPoints p = arc_points(x, y, width, height, angle1, angle2);
      Arc(dc, x, y, right, bottom, p.start.x, p.start.y, p.end.x, p.end.y);
    }
    return true;
  });
}

int XFillArc(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height,
             int angle1, int angle2) {
  return with_gc(d, gc, false, [&](HDC dc, const _XGC& g) {
    const int right = x + static_cast<int>(width) + 1, bottom = y + static_cast<int>(height) + 1;
    if (std::abs(angle2) >= kFullTurn) {
      Ellipse(dc, x, y, right, bottom);
    } else {
      const ArcPoints p = arc_points(x, y, width, height, angle1, angle2);
      if (g.arc_mode != ArcChord)
        Pie(dc, x, y, right, bottom, p.start.x, p.start.y, p.end.x, p.end.y);
      else
        Chord(dc, x, y, right, bottom, p.start.x, p.start.y, p.end.x, p.end.y);
    }
    return true;
  });
}

int XFillPolygon(Display*, Drawable d, GC gc, XPoint* points, int npoints, int, int mode) {
  if (!points || npoints <= 2) return 0;
  return with_gc(d, gc, false, [&](HDC dc, const _XGC&) {
    const std::vector<POINT> pts = to_points(points, npoints, mode);
    Polygon(dc, pts.data(), npoints);
    return true;
  });
}

int XCopyArea(Display*, Drawable src, Drawable dest, GC gc, int src_x, int src_y,
              unsigned int width, unsigned int height, int dest_x, int dest_y) {
  Lock lock(g_mu);
  const DrawableImpl* s = find_drawable_dc(src);
  if (!s) return 0;
  return with_gc(dest, gc, false, [&](HDC dc, const _XGC&) {
    BitBlt(dc, dest_x, dest_y, static_cast<int>(width), static_cast<int>(height), s->hdc, src_x,
           src_y, SRCCOPY);
    return true;
  });
}
