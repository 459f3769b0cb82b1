// The olvix window of the frame benchmarks, shared by the Linux and Windows ones.
#include "bench/frame_setup.h"

#include <X11/Xlib.h>

#include "olvix/shell.h"
#include "quelt/runtime/themes.h"
#include "tests/support/olvix_window.h"

bool prepare_frame_window(const char* theme_name) {
  if (!g_display && !qtest::open_olvix_window(nullptr)) return false;
  qtest::theme_olvix_window(theme_name ? quelt_theme_find(theme_name) : nullptr);
  qtest::fill_olvix_window();
  for (int i = 0; i < 5; ++i) draw_all();
  XSync(g_display, False);
  return true;
}
