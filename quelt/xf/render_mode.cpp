// The process-wide render mode, decided from QUELT_RENDER_MODE at first use.
#include "quelt/xf/render_mode.h"

#include <cstring>

#include "quelt/xf/env_switch.h"
#include "quelt/xf/render_mode_internal.h"

namespace xf {

const RenderModeName* find_render_mode(const char* name) {
  if (!name) return nullptr;
  for (const RenderModeName& row : kRenderModeNames)
    if (std::strcmp(name, row.name) == 0) return &row;
  return nullptr;
}

int render_mode_from_env_value(const char* value) {
  const RenderModeName* row = find_render_mode(value);
  return row ? row->mode : kRenderRetained;
}

int& render_mode_state() { return env_once(EnvOnce::kRenderMode); }

}  // namespace xf
