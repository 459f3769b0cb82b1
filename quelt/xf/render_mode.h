// The render mode: how the window answers an Expose event (full redraw, copy of the exposed
// rectangle from the snapshot, or copy of the whole snapshot). No Xlib here; the snapshot
// itself lives in retained_scene.h.
#pragma once

namespace xf {

enum RenderMode : int {
  kRenderImmediate = 0,  // full redraw; no snapshot is kept
  kRenderDirty = 1,      // copy only the exposed rectangle from the snapshot
  kRenderRetained = 2,   // copy the whole snapshot
};

// The names --render-mode and QUELT_RENDER_MODE take: exact and case-sensitive. "prerender"
// is another name of the retained mode.
struct RenderModeName {
  const char* name;
  RenderMode mode;
};
constexpr RenderModeName kRenderModeNames[] = {{"immediate", kRenderImmediate},
                                               {"dirty", kRenderDirty},
                                               {"retained", kRenderRetained},
                                               {"prerender", kRenderRetained}};
// The row of kRenderModeNames whose name equals `name`, or null (also for null).
const RenderModeName* find_render_mode(const char* name);

// The process-wide render mode. The first call reads QUELT_RENDER_MODE ("immediate",
// "dirty", "retained"; anything else or unset gives retained); later writes replace it.
int& render_mode_state();

}  // namespace xf
