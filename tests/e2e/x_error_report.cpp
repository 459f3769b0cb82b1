// Preloaded into olvix by the end-to-end tests: every X error that reaches the program's
// error handler is also written to standard error, where the tests expect nothing, so an X
// error fails the test that caused it. The one error the program expects is left out: a
// read-back of a window that is not viewable yet (XGetImage answered by BadMatch).
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <cstdio>

namespace {

XErrorHandler g_app_handler = nullptr;

int report_x_error(Display* display, XErrorEvent* e) {
  if (!(e->error_code == BadMatch && e->request_code == X_GetImage))
    std::fprintf(stderr, "X error: code %d, request %d.%d, resource 0x%lx\n", e->error_code,
                 e->request_code, e->minor_code, e->resourceid);
  return g_app_handler ? g_app_handler(display, e) : 0;
}

}  // namespace

extern "C" XErrorHandler XSetErrorHandler(XErrorHandler handler) {
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  static SetHandler real = reinterpret_cast<SetHandler>(dlsym(RTLD_NEXT, "XSetErrorHandler"));
  XErrorHandler previous = g_app_handler;
  g_app_handler = handler;
  if (real) real(report_x_error);
  return previous;
}
