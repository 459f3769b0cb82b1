// The shared-memory side where the X library has no MIT-SHM (the Win32 layer): never used,
// so every transfer and every pixel surface takes the plain path.
#include "quelt/xf/transfer_internal.h"

namespace xf {

bool shm_read_back(Display*, Drawable, int, int, int, int, ReadBack&, ReadStatus&) { return false; }
bool shm_reserve(PixelSurface&, Display*, int, int) { return false; }
void shm_settle(PixelSurface&) {}
void shm_put(PixelSurface&, Drawable, GC, int, int, int, int, int, int) {}
void shm_release(PixelSurface&) {}
bool shm_attached(Display*) { return false; }

}  // namespace xf
