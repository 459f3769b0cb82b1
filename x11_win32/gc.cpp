// Graphics contexts as plain records, and their translation into GDI state (pen, brush,
// colours, font, clip region, raster mode) on a drawable's DC for the length of one call.
// Nothing of a GC lives in GDI between calls, so one GC serves any number of drawables.
#include "x11_win32/internal.h"

#include <algorithm>

std::vector<std::unique_ptr<_XGC>> g_gcs;

namespace {
constexpr int kDashLength = 4;  // X's default dashes: 4 pixels on, 4 off
}  // namespace

GC resolve_gc(GC gc) {
  if (gc) return gc;
  return g_display ? g_display->default_gc : nullptr;
}

bool gc_clips(const _XGC& gc) { return gc.clip_mask != 0 || gc.has_clip_rects; }

bool gc_end_pixel(const _XGC& gc, long length) {
  if (gc.line_width >= 1) return false;
  return gc.line_style == LineSolid || length % (2 * kDashLength) < kDashLength;
}

void free_all_gcs() { g_gcs.clear(); }

namespace {

int pen_cap(int cap_style) {
  if (cap_style == CapRound) return PS_ENDCAP_ROUND;
  if (cap_style == CapProjecting) return PS_ENDCAP_SQUARE;
  return PS_ENDCAP_FLAT;
}

int pen_join(int join_style) {
  if (join_style == JoinRound) return PS_JOIN_ROUND;
  if (join_style == JoinBevel) return PS_JOIN_BEVEL;
  return PS_JOIN_MITER;
}

HPEN make_pen(const _XGC& gc, COLORREF c) {
  const bool dashed = gc.line_style == LineOnOffDash || gc.line_style == LineDoubleDash;
  const int width = std::max(gc.line_width, 1);
  const int cap = pen_cap(gc.cap_style);
  const int join = pen_join(gc.join_style);
  if (join == PS_JOIN_MITER && cap == PS_ENDCAP_FLAT && !dashed && width == 1)
    return CreatePen(PS_SOLID, 1, c);
  LOGBRUSH lb{BS_SOLID, c, 0};
  // X's default dash list: 4 pixels on, 4 off, whatever the width.
  static const DWORD kDashes[] = {kDashLength, kDashLength};
  HPEN pen =
      ExtCreatePen(PS_GEOMETRIC | (dashed ? PS_USERSTYLE : PS_SOLID) | cap | join,
                   static_cast<DWORD>(width), &lb, dashed ? 2 : 0, dashed ? kDashes : nullptr);
  return pen ? pen : CreatePen(PS_SOLID, width, c);
}

// A region from rectangles; an empty list gives an empty region, which clips everything.
HRGN region_from(const std::vector<RECT>& rects) {
  if (rects.empty()) return CreateRectRgn(0, 0, 0, 0);
  std::vector<char> buf(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  auto* data = reinterpret_cast<RGNDATA*>(buf.data());
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(rects.size());
  data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  RECT bound{rects[0]};
  for (const RECT& r : rects) {
    bound.left = std::min(bound.left, r.left);
    bound.top = std::min(bound.top, r.top);
    bound.right = std::max(bound.right, r.right);
    bound.bottom = std::max(bound.bottom, r.bottom);
  }
  data->rdh.rcBound = bound;
  std::copy(rects.begin(), rects.end(), reinterpret_cast<RECT*>(data->Buffer));
  HRGN rgn = ExtCreateRegion(nullptr, static_cast<DWORD>(buf.size()), data);
  if (rgn) return rgn;
  // Fall back to combining one rectangle at a time.
  rgn = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : rects) {
    HRGN one = CreateRectRgnIndirect(&r);
    CombineRgn(rgn, rgn, one, RGN_OR);
    DeleteObject(one);
  }
  return rgn;
}

// The clip region of a GC, or null for no clip.
HRGN clip_region(const _XGC& gc) {
  std::vector<RECT> rects;
  if (gc.clip_mask != 0) {
    const DrawableImpl* mask = find_drawable(gc.clip_mask);
    if (!mask || !mask->bits) return nullptr;
    GdiFlush();
    for (int y = 0; y < mask->height; ++y) {
      const uint32_t* row = mask->row(y);
      int x = 0;
      while (x < mask->width) {
        if (!row[x]) {
          ++x;
          continue;
        }
        const int x0 = x;
        while (x < mask->width && row[x]) ++x;
        rects.push_back(RECT{x0 + gc.clip_x_origin, y + gc.clip_y_origin, x + gc.clip_x_origin,
                             y + gc.clip_y_origin + 1});
      }
    }
    return region_from(rects);
  }
  if (gc.has_clip_rects) {
    for (const XRectangle& r : gc.clip_rects)
      rects.push_back(RECT{r.x + gc.clip_x_origin, r.y + gc.clip_y_origin,
                           r.x + gc.clip_x_origin + r.width, r.y + gc.clip_y_origin + r.height});
    return region_from(rects);
  }
  return nullptr;
}

// How one X function is drawn: the raster mode of pens and brushes, the PatBlt and BitBlt
// operations, and the colour drawn with. GXinvert, GXset and GXclear draw white or black
// with XOR or copy: GDI's own invert and white modes would also set the top byte of a
// pixel, which must stay 0.
struct Raster {
  int mode;
  DWORD pattern;
  DWORD source;
  unsigned long colour;
};

constexpr DWORD kNoRop = 0x00AA0029;  // the destination unchanged

Raster raster_of(int function, unsigned long foreground) {
  switch (function) {
    case GXxor: return {R2_XORPEN, PATINVERT, SRCINVERT, foreground};
    case GXinvert: return {R2_XORPEN, PATINVERT, PATINVERT, 0xFFFFFF};
    case GXclear: return {R2_COPYPEN, PATCOPY, PATCOPY, 0};
    case GXset: return {R2_COPYPEN, PATCOPY, PATCOPY, 0xFFFFFF};
    case GXnoop: return {R2_NOP, kNoRop, kNoRop, foreground};
    default: return {R2_COPYPEN, PATCOPY, SRCCOPY, foreground};
  }
}

}  // namespace

Applied::Applied(DrawableImpl& d, const _XGC& gc, Paint paint) : hdc_(d.hdc) {
  const Raster raster = raster_of(gc.function, gc.foreground);
  pattern_rop_ = raster.pattern;
  source_rop_ = raster.source;
  const COLORREF c = to_colorref(raster.colour);
  if (paint != Paint::fill) pen_ = make_pen(gc, c);
  if (paint != Paint::outline) brush_ = CreateSolidBrush(c);
  old_pen_ = SelectObject(hdc_, pen_ ? static_cast<HGDIOBJ>(pen_) : GetStockObject(NULL_PEN));
  old_brush_ =
      SelectObject(hdc_, brush_ ? static_cast<HGDIOBJ>(brush_) : GetStockObject(HOLLOW_BRUSH));
  SetTextColor(hdc_, c);
  SetBkColor(hdc_, to_colorref(gc.background));
  SetBkMode(hdc_, TRANSPARENT);
  auto font = g_fonts.find(gc.font);
  if (font != g_fonts.end() && font->second.font) old_font_ = SelectObject(hdc_, font->second.font);
  region_ = clip_region(gc);
  if (region_) SelectClipRgn(hdc_, region_);
  old_rop_ = SetROP2(hdc_, raster.mode);
}

Applied::~Applied() {
  SelectObject(hdc_, old_pen_);
  SelectObject(hdc_, old_brush_);
  if (old_font_) SelectObject(hdc_, old_font_);
  if (region_) SelectClipRgn(hdc_, nullptr);
  if (old_rop_) SetROP2(hdc_, old_rop_);
  if (pen_) DeleteObject(pen_);
  if (brush_) DeleteObject(brush_);
  if (region_) DeleteObject(region_);
}

// ---- The GC calls -------------------------------------------------------------------------------

GC XCreateGC(Display* display, Drawable, unsigned long valuemask, XGCValues* values) {
  Lock lock(g_mu);
  g_gcs.push_back(std::make_unique<_XGC>());
  GC gc = g_gcs.back().get();
  if (values && valuemask) XChangeGC(display, gc, valuemask, values);
  return gc;
}

namespace {

// The fields named by the mask bits, between a GC record and XGCValues (same member names).
template <class From, class To>
void copy_gc_fields(unsigned long mask, const From& f, To& t) {
  if (mask & GCFunction) t.function = f.function;
  if (mask & GCForeground) t.foreground = f.foreground;
  if (mask & GCBackground) t.background = f.background;
  if (mask & GCLineWidth) t.line_width = f.line_width;
  if (mask & GCLineStyle) t.line_style = f.line_style;
  if (mask & GCCapStyle) t.cap_style = f.cap_style;
  if (mask & GCJoinStyle) t.join_style = f.join_style;
  if (mask & GCFont) t.font = f.font;
  if (mask & GCClipMask) t.clip_mask = f.clip_mask;
  if (mask & GCClipXOrigin) t.clip_x_origin = f.clip_x_origin;
  if (mask & GCClipYOrigin) t.clip_y_origin = f.clip_y_origin;
  if (mask & GCArcMode) t.arc_mode = f.arc_mode;
}

}  // namespace

int XChangeGC(Display*, GC gc, unsigned long mask, XGCValues* v) {
  Lock lock(g_mu);
  if (!gc || !v) return 0;
  copy_gc_fields(mask, *v, *gc);
  if (mask & GCClipMask) gc->has_clip_rects = false;
  return 1;
}

// Reads back the fields that XChangeGC sets, for the same mask bits.
Status XGetGCValues(Display*, GC gc, unsigned long mask, XGCValues* v) {
  Lock lock(g_mu);
  if (!gc || !v) return 0;
  copy_gc_fields(mask, *gc, *v);
  return 1;
}

int XFreeGC(Display*, GC gc) {
  Lock lock(g_mu);
  auto it = std::find_if(g_gcs.begin(), g_gcs.end(),
                         [gc](const std::unique_ptr<_XGC>& p) { return p.get() == gc; });
  if (!gc || it == g_gcs.end()) return 0;
  if (g_display && g_display->default_gc == gc) g_display->default_gc = nullptr;
  g_gcs.erase(it);
  return 1;
}

int XSetForeground(Display*, GC gc, unsigned long foreground) {
  Lock lock(g_mu);
  if (gc) gc->foreground = foreground;
  return 1;
}

int XSetBackground(Display*, GC gc, unsigned long background) {
  Lock lock(g_mu);
  if (gc) gc->background = background;
  return 1;
}

int XSetFont(Display*, GC gc, Font font) {
  Lock lock(g_mu);
  if (gc) gc->font = font;
  return 1;
}

int XSetFunction(Display*, GC gc, int function) {
  Lock lock(g_mu);
  if (gc) gc->function = function;
  return 1;
}

int XSetLineAttributes(Display*, GC gc, unsigned int line_width, int line_style, int cap_style,
                       int join_style) {
  Lock lock(g_mu);
  if (gc) {
    gc->line_width = static_cast<int>(line_width);
    gc->line_style = line_style;
    gc->cap_style = cap_style;
    gc->join_style = join_style;
  }
  return 1;
}

int XSetClipMask(Display*, GC gc, Pixmap pixmap) {
  Lock lock(g_mu);
  if (gc) {
    gc->clip_mask = pixmap;
    gc->has_clip_rects = false;
  }
  return 1;
}

int XSetClipOrigin(Display*, GC gc, int clip_x_origin, int clip_y_origin) {
  Lock lock(g_mu);
  if (gc) {
    gc->clip_x_origin = clip_x_origin;
    gc->clip_y_origin = clip_y_origin;
  }
  return 1;
}

int XSetClipRectangles(Display*, GC gc, int clip_x_origin, int clip_y_origin,
                       XRectangle* rectangles, int n, int) {
  Lock lock(g_mu);
  if (gc) {
    gc->clip_mask = 0;
    gc->clip_x_origin = clip_x_origin;
    gc->clip_y_origin = clip_y_origin;
    gc->clip_rects.clear();
    if (rectangles && n > 0) gc->clip_rects.assign(rectangles, rectangles + n);
    gc->has_clip_rects = true;
  }
  return 1;
}
