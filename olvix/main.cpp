// The program entry of olvix: the common options, the display, the one top-level window,
// the common runtime, the styles and widgets, the first reading, then the event loop.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

#include "olvix/huge.h"
#include "olvix/log_values.h"
#include "olvix/report.h"
#include "olvix/shell.h"
#include "quelt/runtime/options.h"
#include "quelt/runtime/service.h"
#include "quelt/runtime/themes.h"
#include "quelt/runtime/wait.h"
#include "quelt/runtime/x_errors.h"

namespace {

constexpr int kWindowX = 20;
constexpr int kWindowY = 20;
constexpr long kInputMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            ExposureMask | StructureNotifyMask;

unsigned long background_pixel(int screen) {
  if (g_theme) {
    XColor c;
    c.red = static_cast<unsigned short>(g_theme->bg.r * 257);
    c.green = static_cast<unsigned short>(g_theme->bg.g * 257);
    c.blue = static_cast<unsigned short>(g_theme->bg.b * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(g_display, DefaultColormap(g_display, screen), &c)) return c.pixel;
  }
  return WhitePixel(g_display, screen);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output or error, a full log or screenshot file: errors, not the end.
  quelt_ignore_write_signals();
  XInitThreads();
  int parsed = quelt_options_parse(argc, argv, kOlvixAppName, OLVIX_VERSION,
                                   "app options: none (GUI app; common options above)", {},
                                   olvix_log_columns(), g_opts);
  if (parsed == 1) return 0;
  if (parsed == 2) return 2;
  kernel_paths_from_env();
  g_theme = g_opts.theme;

  g_display = XOpenDisplay(nullptr);
  if (!g_display) {
    print_cannot_open_display();
    return 1;
  }
  // Failed requests (a card read-back from a window that is not viewable yet) must come
  // back as null results, not end the program.
  quelt_install_x_error_handler();
  const int screen = DefaultScreen(g_display);

  int x = kWindowX, y = kWindowY;
  unsigned width = g_opts.width ? static_cast<unsigned>(g_opts.width) : kLayoutWidth;
  unsigned height = g_opts.height ? static_cast<unsigned>(g_opts.height) : kLayoutHeight;
  if (g_opts.fullscreen) {
    x = y = 0;
    width = static_cast<unsigned>(DisplayWidth(g_display, screen)) - 2;
    height = static_cast<unsigned>(DisplayHeight(g_display, screen)) - 2;
  }
  const unsigned long background = background_pixel(screen);
  g_window = XCreateSimpleWindow(g_display, RootWindow(g_display, screen), x, y, width, height, 1,
                                 BlackPixel(g_display, screen), background);
  g_window_background = static_cast<long>(background);

  quelt_start_common(g_display, g_window, olvix_log_values);

  XStoreName(g_display, g_window, kWindowTitle);
  XSelectInput(g_display, g_window, kInputMask);
  g_wm_delete_window = XInternAtom(g_display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(g_display, g_window, &g_wm_delete_window, 1);
  XMapWindow(g_display, g_window);
  g_gc = DefaultGC(g_display, screen);

  create_styles(new SStyle_Manager, screen);
  create_widgets(screen);
  do_track();
  return run_event_loop();
}
