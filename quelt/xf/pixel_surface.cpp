// The pixel surface's choice between a shared-memory segment and client memory, and its put:
// the segment's side lives with the other shared-memory entry points (transfer_internal.h).
#include "quelt/xf/pixel_surface.h"

#include "quelt/xf/transfer.h"
#include "quelt/xf/transfer_internal.h"

namespace xf {

void surface_reserve(PixelSurface& s, Display* display, int w, int h, bool allow_shared) {
  const bool was_shared = s.shared;
  const bool same = s.display == display && s.w == w && s.h == h;
  s.fresh = false;
  if (!(allow_shared && shm_allowed() && shm_reserve(s, display, w, h))) {
    const std::size_t n = static_cast<std::size_t>(w) * h;
    if (s.own_size < n || !s.own) {
      s.own.reset(new uint32_t[n]);
      s.own_size = n;
      s.fresh = true;
    }
    s.pixels = s.own.get();
    s.shared = false;
  }
  s.fresh = s.fresh || !same || s.shared != was_shared;
  s.display = display;
  s.w = w;
  s.h = h;
}

void surface_settle(PixelSurface& s) {
  if (s.shared) shm_settle(s);
}

bool surface_put(PixelSurface& s, Drawable d, GC gc, int sx, int sy, int w, int h, int x, int y) {
  if (s.shared) {
    shm_put(s, d, gc, sx, sy, w, h, x, y);
    return true;
  }
  return put_pixels_part(s.display, d, gc, s.pixels, s.w, s.h, sx, sy, w, h, x, y);
}

void surface_release(PixelSurface& s) {
  shm_release(s);
  s = PixelSurface();
}

}  // namespace xf
