// The olvix window of the frame benchmarks, shared by the Linux and Windows ones.
#include "bench/frame_setup.h"

#include <X11/Xlib.h>

#include "olvix/shell.h"
#include "quelt/runtime/themes.h"
#include "quelt/xf/design.h"
#include "quelt/xf/retained_scene.h"

namespace {

bool open_window() {
  if (g_display) return true;
  g_display = XOpenDisplay(nullptr);
  if (!g_display) return false;
  int screen = DefaultScreen(g_display);
  g_window = XCreateSimpleWindow(g_display, RootWindow(g_display, screen), 20, 20, kLayoutWidth,
                                 kLayoutHeight, 1, BlackPixel(g_display, screen),
                                 WhitePixel(g_display, screen));
  XSelectInput(g_display, g_window, ExposureMask);
  XMapWindow(g_display, g_window);
  g_gc = DefaultGC(g_display, screen);
  for (XEvent e;;) {
    XNextEvent(g_display, &e);
    if (e.type == Expose) break;
  }
  xf::arm_retained_scene();
  return true;
}

}  // namespace

bool prepare_frame_window(const char* theme_name) {
  if (!open_window()) return false;
  const QueltTheme* theme = theme_name ? quelt_theme_find(theme_name) : nullptr;
  quelt_theme_active_ref() = theme;
  xf::design_ref().enabled = false;
  quelt_apply_design(theme);
  g_theme = theme;
  int screen = DefaultScreen(g_display);
  const unsigned long background =
      theme ? ((unsigned long)theme->bg.r << 16 | theme->bg.g << 8 | theme->bg.b)
            : WhitePixel(g_display, screen);
  XSetWindowBackground(g_display, g_window, background);
  g_window_background = static_cast<long>(background);
  create_styles(new SStyle_Manager, screen);
  create_widgets(screen);
  run_example();
  for (int i = 0; i < 5; ++i) draw_all();
  XSync(g_display, False);
  return true;
}
