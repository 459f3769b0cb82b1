// Behind the transfers, for transfer.cpp, the shared-memory side and the tests that look into
// them: the QUELT_NO_SHM switch and the shared-memory side's entry points, whose source CMake
// chooses per platform (shm_images.cpp on Xlib with MIT-SHM, shm_none.cpp on the Win32 layer).
#pragma once
#include <X11/Xlib.h>

#include <cstdint>

#include "quelt/xf/transfer.h"

namespace xf {

// Values of no_shm(), which QUELT_NO_SHM decides once, at the first transfer.
constexpr int kShmUndecided = -1;
constexpr int kShmAllowed = 0;  // shared memory where the server can share it
constexpr int kShmOff = 1;      // plain transfers only
int& no_shm();
// Decides no_shm() if still undecided; true when shared memory is allowed.
bool shm_allowed();

// Answers false when the plain path is to do the work (no MIT-SHM, a server that cannot
// attach this machine's segments, or a failure that the plain path reports as it always
// has), else reads and sets `status`.
bool shm_read_back(Display* display, Drawable d, int ox, int oy, int iw, int ih, ReadBack& rb,
                   ReadStatus& status);
void shm_put_back(Display* display, Drawable d, GC gc, ReadBack& rb);
// The frame mirror's w x h pixels in a segment of their own, or null where it cannot be had
// (the plain path then keeps them in client memory). The server has read every earlier
// frame put when this returns; fresh tells that the pixels are new (their values unknown).
uint32_t* shm_frame_pixels(Display* display, int w, int h, bool& fresh);
// Puts the w x h part at (x, y) of those pixels at the same place in d, without waiting.
void shm_put_frame(Display* display, Drawable d, GC gc, int x, int y, int w, int h);
// Whether display has an attached segment that the transfers use.
bool shm_attached(Display* display);

}  // namespace xf
