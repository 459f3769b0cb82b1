// The retained scene: the snapshot taken after each complete frame and the Expose restore
// that copies from it (the exposed rectangle in dirty mode, everything in retained mode).
#include "quelt/xf/retained_scene.h"

#include <algorithm>

namespace xf {

RetainedScene& retained_scene() {
  static RetainedScene scene;
  return scene;
}

void arm_retained_scene() { retained_scene().armed = true; }

void snapshot_frame(Display* display, Window window) {
  RetainedScene& scene = retained_scene();
  if (render_mode_state() == kRenderImmediate || !scene.armed) return;
  XWindowAttributes attr;
  if (!XGetWindowAttributes(display, window, &attr) || attr.map_state != IsViewable) return;
  if (window != scene.window) {
    scene.valid = false;
    scene.window = window;
  }
  if (scene.pixmap == 0 || scene.width != attr.width || scene.height != attr.height) {
    if (scene.pixmap != 0) XFreePixmap(display, scene.pixmap);
    scene.pixmap =
        XCreatePixmap(display, window, static_cast<unsigned>(attr.width),
                      static_cast<unsigned>(attr.height), static_cast<unsigned>(attr.depth));
    scene.width = attr.width;
    scene.height = attr.height;
    scene.valid = false;
  }
  const GC gc = DefaultGC(display, DefaultScreen(display));
  XCopyArea(display, window, scene.pixmap, gc, 0, 0, static_cast<unsigned>(scene.width),
            static_cast<unsigned>(scene.height), 0, 0);
  scene.valid = true;
}

bool restore_expose(Display* display, const XExposeEvent& event) {
  RetainedScene& scene = retained_scene();
  const int mode = render_mode_state();
  if (mode == kRenderImmediate || !scene.valid || scene.pixmap == 0 ||
      event.window != scene.window) {
    return false;
  }
  XWindowAttributes attr;
  if (!XGetWindowAttributes(display, event.window, &attr)) return false;
  if (attr.width != scene.width || attr.height != scene.height) {
    scene.valid = false;
    return false;
  }
  const GC gc = DefaultGC(display, DefaultScreen(display));
  if (mode == kRenderDirty && event.width >= 1 && event.height >= 1) {
    const int left = std::max(event.x, 0);
    const int top = std::max(event.y, 0);
    const int right = std::min(scene.width, event.x + event.width);
    const int bottom = std::min(scene.height, event.y + event.height);
    if (left < right && top < bottom) {
      XCopyArea(display, scene.pixmap, event.window, gc, left, top,
                static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top), left,
                top);
    }
  } else {
    XCopyArea(display, scene.pixmap, event.window, gc, 0, 0, static_cast<unsigned>(scene.width),
              static_cast<unsigned>(scene.height), 0, 0);
  }
  XFlush(display);
  return true;
}

}  // namespace xf
