// The retained scene: a pixmap snapshot of the last complete frame, taken after each frame
// and copied back on Expose in the dirty and retained render modes.
#pragma once
#include <X11/Xlib.h>

#include "quelt/xf/render_mode.h"

namespace xf {

struct RetainedScene {
  Pixmap pixmap = 0;  // the snapshot; 0 while none exists
  int width = 0;      // size of pixmap
  int height = 0;
  bool valid = false;  // the snapshot holds the window's current complete frame
  bool armed = false;  // snapshots may be taken; set by the first Expose, never cleared
  Window window = 0;   // the window the snapshot belongs to
};

RetainedScene& retained_scene();

// Marks the scene armed; called first thing for every Expose of the application window.
void arm_retained_scene();

// Takes the snapshot at the end of a complete frame (after drawing and flushing).
// Does nothing in immediate mode, before arming, or while the window is not viewable.
void snapshot_frame(Display* display, Window window);

// Answers an Expose from the snapshot. Returns false when the snapshot cannot be used, so the
// caller redraws the whole frame (which takes a new snapshot).
bool restore_expose(Display* display, const XExposeEvent& event);

}  // namespace xf
