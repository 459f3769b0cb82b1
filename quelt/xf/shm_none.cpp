// The shared-memory side where the X library has no MIT-SHM (the Win32 layer): never used,
// so every transfer takes the plain path.
#include "quelt/xf/transfer_internal.h"

namespace xf {

bool shm_read_back(Display*, Drawable, int, int, int, int, ReadBack&, ReadStatus&) { return false; }
void shm_put_back(Display*, Drawable, GC, ReadBack&) {}
bool shm_attached(Display*) { return false; }

}  // namespace xf
