// The olvix window as the tests and the frame benchmarks open it, in process: mapped and
// exposed at the layout's size, themed, its widgets built and filled with the example data.
// Header only, so the benchmarks use it without the test libraries (and on Windows too).
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "olvix/shell.h"
#include "quelt/runtime/themes.h"
#include "quelt/xf/design.h"
#include "quelt/xf/retained_scene.h"

namespace qtest {

// Opens display_name (null: $DISPLAY) and maps the olvix window on it, white until themed;
// back once the server has exposed it. False when there is no display.
inline bool open_olvix_window(const char* display_name) {
  g_display = XOpenDisplay(display_name);
  if (!g_display) return false;
  const int screen = DefaultScreen(g_display);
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
