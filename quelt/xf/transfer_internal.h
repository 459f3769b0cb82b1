// Behind the transfers, for transfer.cpp, the pixel surface, the shared-memory side and the
// tests that look into them: the QUELT_NO_SHM switch, the transfers' own surface and the
// shared-memory side's entry points, whose source CMake chooses per platform (shm_images.cpp
// on Xlib with MIT-SHM, shm_none.cpp on the Win32 layer).
#pragma once
#include <X11/Xlib.h>

#include "quelt/xf/env_switch.h"
#include "quelt/xf/pixel_surface.h"
#include "quelt/xf/transfer.h"

namespace xf {

// Values of no_shm(), which QUELT_NO_SHM decides once, at the first transfer.
constexpr int kShmUndecided = kEnvUndecided;
constexpr int kShmAllowed = 0;  // shared memory where the server can share it
constexpr int kShmOff = 1;      // plain transfers only
int& no_shm();
// Decides no_shm() if still undecided; true when shared memory is allowed.
bool shm_allowed();

// Where the read-backs land on the shared path and the results to put back are written.
PixelSurface& read_surface();

// Answers false when the plain path is to do the work (no MIT-SHM, a server that cannot
// attach this machine's segments, or a failure that the plain path reports as it always
// has), else reads into read_surface() and sets `status`.
bool shm_read_back(Display* display, Drawable d, int ox, int oy, int iw, int ih, ReadBack& rb,
                   ReadStatus& status);
// Gives s a segment of display, attached on both sides, with a w x h image over it; false
// where the server cannot have one (s then keeps what it had). Sets s.fresh when the segment
// or the image is new.
bool shm_reserve(PixelSurface& s, Display* display, int w, int h);
// Waits until the server has run s's last put.
void shm_settle(PixelSurface& s);
// Puts the w x h part at (sx, sy) of s's segment at (x, y) in d, without waiting.
void shm_put(PixelSurface& s, Drawable d, GC gc, int sx, int sy, int w, int h, int x, int y);
// Detaches s's segment on both sides, if it has one.
void shm_release(PixelSurface& s);
// Whether display has an attached segment that the transfers use.
bool shm_attached(Display* display);

}  // namespace xf
