// The process-wide render mode, decided from QUELT_RENDER_MODE at first use.
#include "quelt/xf/render_mode.h"

#include <cstdlib>
#include <cstring>

namespace xf {

int render_mode_from_env_value(const char* value) {
  if (value) {
    if (std::strcmp(value, "immediate") == 0) return kRenderImmediate;
    if (std::strcmp(value, "dirty") == 0) return kRenderDirty;
  }
  return kRenderRetained;  // "retained", "prerender", any other value, or unset
}

int& render_mode_state() {
  static int mode = render_mode_from_env_value(std::getenv("QUELT_RENDER_MODE"));
  return mode;
}

}  // namespace xf
