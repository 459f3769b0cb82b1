// The olvix window as the tests and the frame benchmarks open it, in process: mapped and
// exposed at the layout's size, themed, its widgets built and filled with the example data.
// The one opener of it; header only, so the benchmarks use it without the test libraries
// (and on Windows too).
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "olvix/shell.h"
#include "quelt/runtime/themes.h"
#include "quelt/xf/design.h"
#include "quelt/xf/render_mode.h"
#include "quelt/xf/retained_scene.h"

namespace qtest {

// How the callers' windows differ. The defaults: olvix's own place and border, Expose only,
// no window-manager protocols, the widgets built later (fill_olvix_window, after a theme),
// the render mode left as the environment chose it.
struct OlvixWindowOptions {
  const char* display_name = nullptr;  // null: $DISPLAY
  int x = 20, y = 20;
  unsigned border = 1;
  long event_mask = ExposureMask;
  bool delete_protocol = false;        // WM_DELETE_WINDOW in g_wm_delete_window and asked for
  bool widgets_before_expose = false;  // the styles and widgets, unthemed, before the Expose
  int render_mode = -1;                // xf::kRender...; -1: unchanged
};

// Opens the display and maps the olvix window on it, white until themed; back once the
// server has exposed it. False when there is no display.
inline bool open_olvix_window(const OlvixWindowOptions& options) {
  g_display = XOpenDisplay(options.display_name);
  if (!g_display) return false;
  const int screen = DefaultScreen(g_display);
  g_window = XCreateSimpleWindow(g_display, RootWindow(g_display, screen), options.x, options.y,
                                 kLayoutWidth, kLayoutHeight, options.border,
                                 BlackPixel(g_display, screen), WhitePixel(g_display, screen));
  XSelectInput(g_display, g_window, options.event_mask);
  if (options.delete_protocol) {
    g_wm_delete_window = XInternAtom(g_display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(g_display, g_window, &g_wm_delete_window, 1);
  }
  XMapWindow(g_display, g_window);
  g_gc = DefaultGC(g_display, screen);
  if (options.widgets_before_expose) {
    create_styles(new SStyle_Manager, screen);
    create_widgets(screen);
  }
  for (XEvent e;;) {
    XNextEvent(g_display, &e);
    if (e.type == Expose) break;
  }
  xf::arm_retained_scene();
  if (options.render_mode >= 0) xf::render_mode_state() = options.render_mode;
  return true;
}

inline bool open_olvix_window(const char* display_name) {
  OlvixWindowOptions options;
  options.display_name = display_name;
  return open_olvix_window(options);
}

// Makes theme (null: none) the one drawn, without the rounded design, and the window's
// background its own (white without one).
inline void theme_olvix_window(const QueltTheme* theme) {
  quelt_theme_active_ref() = theme;
  xf::design_ref().enabled = false;
  quelt_apply_design(theme);
  g_theme = theme;
  const unsigned long background =
      theme ? ((unsigned long)theme->bg.r << 16 | theme->bg.g << 8 | theme->bg.b)
            : WhitePixel(g_display, DefaultScreen(g_display));
  XSetWindowBackground(g_display, g_window, background);
  g_window_background = static_cast<long>(background);
}

// Builds the styles and widgets and runs the example; its report blocks go to the null
// device, out of a test's or a benchmark's own output.
inline void fill_olvix_window() {
  const int screen = DefaultScreen(g_display);
  create_styles(new SStyle_Manager, screen);
  create_widgets(screen);
#ifdef _WIN32
  const char* null_device = "NUL";
#else
  const char* null_device = "/dev/null";
#endif
  std::fflush(stdout);
  const int saved = dup(1);
  const int null_fd = open(null_device, O_WRONLY);
  dup2(null_fd, 1);
  close(null_fd);
  run_example();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
}

}  // namespace qtest
