// The test's X client: window search by WM_NAME, XTest input, XGetImage read-back.
#include "tests/e2e/x_client.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "tests/support/xvfb.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

bool before(Clock::time_point deadline) { return Clock::now() < deadline; }
Clock::time_point after_ms(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

Window search(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool match = title == name;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = search(d, children[i], title);
  if (children) XFree(children);
  return found;
}

// Swallows errors of windows that vanish while the tree is walked.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XClient::XClient() {
  d_ = XOpenDisplay(qtest::test_display().c_str());
  if (d_) XSetErrorHandler(ignore_errors);
}

XClient::~XClient() {
  if (d_) XCloseDisplay(d_);
}

Window XClient::find_window(const std::string& title, int timeout_ms) {
  auto deadline = after_ms(timeout_ms);
  do {
    Window w = search(d_, DefaultRootWindow(d_), title);
    if (w) return w;
    usleep(5000);
  } while (before(deadline));
  return 0;
}

bool XClient::wait_viewable(Window w, int timeout_ms) {
  auto deadline = after_ms(timeout_ms);
  do {
    XWindowAttributes a;
    if (XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable) return true;
    usleep(5000);
  } while (before(deadline));
  return false;
}

bool XClient::geometry(Window w, int* x, int* y, int* width, int* height) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d_, w, &a)) return false;
  Window child;
  XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, x, y, &child);
  *width = a.width;
  *height = a.height;
  return true;
}

void XClient::move(Window w, int x, int y) {
  int rx, ry;
  Window child;
  XTranslateCoordinates(d_, w, DefaultRootWindow(d_), x, y, &rx, &ry, &child);
  XTestFakeMotionEvent(d_, DefaultScreen(d_), rx, ry, CurrentTime);
  XSync(d_, False);
}

void XClient::click(Window w, int x, int y, unsigned button) {
  move(w, x, y);
  XTestFakeButtonEvent(d_, button, True, CurrentTime);
  XTestFakeButtonEvent(d_, button, False, CurrentTime);
  XSync(d_, False);
}

void XClient::key(unsigned long keysym, bool shift) {
  KeyCode code = XKeysymToKeycode(d_, keysym);
  KeyCode shift_code = XKeysymToKeycode(d_, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(d_, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(d_, code, True, CurrentTime);
  XTestFakeKeyEvent(d_, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(d_, shift_code, False, CurrentTime);
  XSync(d_, False);
}

void XClient::key_combo(unsigned long modifier_keysym, unsigned long keysym) {
  KeyCode mod = XKeysymToKeycode(d_, modifier_keysym);
  KeyCode code = XKeysymToKeycode(d_, keysym);
  XTestFakeKeyEvent(d_, mod, True, CurrentTime);
  XTestFakeKeyEvent(d_, code, True, CurrentTime);
  XTestFakeKeyEvent(d_, code, False, CurrentTime);
  XTestFakeKeyEvent(d_, mod, False, CurrentTime);
  XSync(d_, False);
}

void XClient::type(const std::string& text) {
  for (char c : text) {
    KeySym sym = XStringToKeysym(std::string(1, c).c_str());
    if (c == '+') sym = XK_plus;
    if (c == '-') sym = XK_minus;
    if (c == '=') sym = XK_equal;
    // Upper-case letters and shifted punctuation sit on the same key as their base symbol.
    KeyCode code = XKeysymToKeycode(d_, sym);
    bool shift = XkbKeycodeToKeysym(d_, code, 0, 0) != sym;
    key(sym, shift);
  }
}

Rgb XClient::pixel(Window w, int x, int y) {
  XImage* img = XGetImage(d_, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return Rgb{-1, -1, -1};
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return Rgb{(int)((p >> 16) & 255), (int)((p >> 8) & 255), (int)(p & 255)};
}

std::string XClient::area(Window w, int x, int y, int width, int height) {
  XImage* img = XGetImage(d_, w, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!img) return "";
  std::string out;
  out.reserve((size_t)width * height * 4);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      unsigned long p = XGetPixel(img, i, j) & 0xffffff;
      out.append(reinterpret_cast<const char*>(&p), 4);
    }
  XDestroyImage(img);
  return out;
}

bool XClient::wait_pixel(Window w, int x, int y, Rgb colour, int timeout_ms) {
  auto deadline = after_ms(timeout_ms);
  do {
    if (pixel(w, x, y) == colour) return true;
    usleep(5000);
  } while (before(deadline));
  return false;
}

bool XClient::wait_area_changes(Window w, int x, int y, int width, int height,
                                const std::string& previous, int timeout_ms) {
  auto deadline = after_ms(timeout_ms);
  do {
    if (area(w, x, y, width, height) != previous) return true;
    usleep(5000);
  } while (before(deadline));
  return false;
}

bool XClient::wait_area_equals(Window w, int x, int y, int width, int height,
                               const std::string& expected, int timeout_ms) {
  auto deadline = after_ms(timeout_ms);
  do {
    if (area(w, x, y, width, height) == expected) return true;
    usleep(5000);
  } while (before(deadline));
  return false;
}

void XClient::send_delete(Window w) {
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d_, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d_, w, False, NoEventMask, &e);
  XSync(d_, False);
}

}  // namespace e2e
