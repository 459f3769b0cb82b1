// The shared-memory side where the X library has no MIT-SHM (the Win32 layer): never used,
// so every transfer takes the plain path.
#include "quelt/xf/transfer_internal.h"

namespace xf {

bool shm_read_back(Display*, Drawable, int, int, int, int, ReadBack&, ReadStatus&) { return false; }
void shm_put_back(Display*, Drawable, GC, ReadBack&) {}
uint32_t* shm_frame_pixels(Display*, int, int, bool&) { return nullptr; }
void shm_put_frame(Display*, Drawable, GC, int, int, int, int) {}
bool shm_attached(Display*) { return false; }

}  // namespace xf
