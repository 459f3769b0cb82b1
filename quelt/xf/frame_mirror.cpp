// The frame mirror: the pixels a frame has put into its window (a pixel surface), the areas
// drawn by other means (read back once, when a card lies over them), and the cards composited
// over the mirror and put from it.
#include "quelt/xf/frame_mirror.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "quelt/xf/pixel_surface.h"
#include "quelt/xf/transfer.h"

namespace xf {
namespace {

struct Rect {
  int x1, y1, x2, y2;
  bool empty() const { return x1 >= x2 || y1 >= y2; }
};

bool overlap(const Rect& a, const Rect& b) {
  return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

struct Frame {
  bool active = false;
  Display* display = nullptr;
  Drawable d = 0;
  int w = 0;
  int h = 0;
  uint32_t background = 0;
  PixelSurface surface;       // w x h, taken for each frame that has a card
  bool prepared = false;      // pixels taken for this frame
  bool fresh = true;          // the next frame's pixels start unknown
  std::vector<char> ready;    // per row: holds the background or the frame's pixels
  std::vector<Rect> drawn;    // drawn by other means this frame and not read back since
  std::vector<Rect> written;  // where the mirror may differ from the background
};

Frame& frame() {
  static Frame f;
  return f;
}

void fill(Frame& f, const Rect& r, uint32_t value) {
  for (int y = r.y1; y < r.y2; ++y)
    std::fill_n(f.surface.pixels + static_cast<std::size_t>(y) * f.w + r.x1, r.x2 - r.x1, value);
}

// Rows are made ready (the background) only when first used: those no card ever covers
// stay out of memory.
void ready_rows(Frame& f, int y1, int y2) {
  for (int y = y1; y < y2; ++y) {
    if (f.ready[static_cast<std::size_t>(y)]) continue;
    std::fill_n(f.surface.pixels + static_cast<std::size_t>(y) * f.w, f.w, f.background);
    f.ready[static_cast<std::size_t>(y)] = 1;
  }
}

// The pixels, at the frame's first card: a frame without cards needs none. The last frame's
// are set back to the background, which is what an untouched window shows.
void prepare(Frame& f) {
  if (f.prepared) return;
  f.prepared = true;
  surface_reserve(f.surface, f.display, f.w, f.h, true);
  surface_settle(f.surface);
  const bool fresh = f.surface.fresh || f.fresh;
  f.fresh = false;
  if (fresh) {
    f.ready.assign(static_cast<std::size_t>(f.h), 0);
  } else {
    for (const Rect& r : f.written) fill(f, r, f.background);
  }
  f.written.clear();
}

// Reads back, in one request, the rows of `ink` of every area drawn by other means that lies
// under it (whole rows of each such area: the cards beside this one in the same rows need
// none of their own), and copies them into the mirror. False when the window cannot be read
// there.
bool read_drawn_under(Frame& f, const Rect& ink) {
  Rect box{f.w, f.h, 0, 0};
  for (const Rect& r : f.drawn) {
    if (!overlap(r, ink)) continue;
    box = {std::min(box.x1, r.x1), std::min(box.y1, std::max(r.y1, ink.y1)), std::max(box.x2, r.x2),
           std::max(box.y2, std::min(r.y2, ink.y2))};
  }
  if (box.empty()) return true;
  ReadBack rb;
  const ReadStatus status =
      read_back(f.display, f.d, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1, rb);
  if (status == ReadStatus::kNoGeometry || status == ReadStatus::kUnreadable) return false;
  // Any part outside the window is never seen.
  const Rect got =
      status == ReadStatus::kRead ? Rect{rb.x, rb.y, rb.x + rb.w, rb.y + rb.h} : Rect{0, 0, 0, 0};
  std::vector<Rect> kept;
  for (const Rect& r : f.drawn) {
    if (!overlap(r, ink)) {
      kept.push_back(r);
      continue;
    }
    // The rows above and below the box stay to be read when a card needs them.
    if (r.y1 < box.y1) kept.push_back(Rect{r.x1, r.y1, r.x2, box.y1});
    if (r.y2 > box.y2) kept.push_back(Rect{r.x1, box.y2, r.x2, r.y2});
    const Rect c{std::max(r.x1, got.x1), std::max(r.y1, got.y1), std::min(r.x2, got.x2),
                 std::min(r.y2, got.y2)};
    if (c.empty()) continue;
    ready_rows(f, c.y1, c.y2);
    for (int y = c.y1; y < c.y2; ++y) {
      const char* src = rb.image->data +
                        static_cast<std::size_t>(y - got.y1) * rb.image->bytes_per_line +
                        static_cast<std::size_t>(c.x1 - got.x1) * 4;
      std::copy_n(reinterpret_cast<const uint32_t*>(src), c.x2 - c.x1,
                  f.surface.pixels + static_cast<std::size_t>(y) * f.w + c.x1);
    }
    f.written.push_back(c);
  }
  f.drawn.swap(kept);
  release_read(rb);
  return true;
}

}  // namespace

void begin_frame(Display* display, Drawable d, int w, int h, unsigned long background) {
  Frame& f = frame();
  f.active = false;
  const int screen = DefaultScreen(display);
  const Visual* visual = DefaultVisual(display, screen);
  if (w <= 0 || h <= 0 || !visual || visual->c_class != TrueColor ||
      DefaultDepth(display, screen) < 24)
    return;
  const uint32_t bg = static_cast<uint32_t>(background & 0xFFFFFFu);
  f.fresh =
      f.fresh || f.display != display || f.d != d || f.w != w || f.h != h || f.background != bg;
  f.display = display;
  f.d = d;
  f.w = w;
  f.h = h;
  f.background = bg;
  f.prepared = false;
  f.drawn.clear();
  f.active = true;
}

void end_frame() { frame().active = false; }

bool frame_active(Drawable d) {
  const Frame& f = frame();
  return f.active && f.d == d;
}

void frame_touch(Drawable d, int x1, int y1, int x2, int y2) {
  Frame& f = frame();
  if (!f.active || f.d != d) return;
  const Rect r{std::max(x1, 0), std::max(y1, 0), std::min(x2, f.w), std::min(y2, f.h)};
  if (r.empty()) return;
  auto inside = [](const Rect& a, const Rect& b) {
    return a.x1 >= b.x1 && a.y1 >= b.y1 && a.x2 <= b.x2 && a.y2 <= b.y2;
  };
  if (!f.drawn.empty() && inside(r, f.drawn.back())) return;
  // A widget's own box comes after its text: the text's areas inside it add nothing.
  while (!f.drawn.empty() && inside(f.drawn.back(), r)) f.drawn.pop_back();
  f.drawn.push_back(r);
}

FrameCard frame_card(Display* display, Drawable d, GC gc, const CachedCard& card, int ox, int oy) {
  Frame& f = frame();
  if (!f.active || f.display != display || f.d != d) return FrameCard::kNotInFrame;
  if (card.ink_w <= 0) return FrameCard::kDrawn;  // nothing to see
  Rect ink{ox + card.ink_x, oy + card.ink_y, ox + card.ink_x + card.ink_w,
           oy + card.ink_y + card.ink_h};
  // The window starts at (0, 0); past the frame's right or bottom edge it may go on.
  if (ink.x2 > f.w || ink.y2 > f.h) {
    frame_touch(d, ink.x1, ink.y1, ink.x2, ink.y2);
    return FrameCard::kNotInFrame;
  }
  ink.x1 = std::max(ink.x1, 0);
  ink.y1 = std::max(ink.y1, 0);
  if (ink.empty()) return FrameCard::kDrawn;
  prepare(f);
  if (!read_drawn_under(f, ink)) {
    frame_touch(d, ink.x1, ink.y1, ink.x2, ink.y2);
    return FrameCard::kNotInFrame;
  }
  const int w = ink.x2 - ink.x1;
  const int h = ink.y2 - ink.y1;
  ready_rows(f, ink.y1, ink.y2);
  uint32_t* at = f.surface.pixels + static_cast<std::size_t>(ink.y1) * f.w + ink.x1;
  const std::size_t stride = static_cast<std::size_t>(f.w);
  blend_card_rows(card, ink.x1 - ox, ink.y1 - oy, reinterpret_cast<const char*>(at), stride * 4, at,
                  stride, w, h);
  f.written.push_back(ink);
  if (!surface_put(f.surface, d, gc, ink.x1, ink.y1, w, h, ink.x1, ink.y1)) {
    frame_touch(d, ink.x1, ink.y1, ink.x2, ink.y2);
    return FrameCard::kFailed;
  }
  return FrameCard::kDrawn;
}

}  // namespace xf
