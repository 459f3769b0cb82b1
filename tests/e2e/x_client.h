// The test's own X client on the server olvix runs on: finding olvix's window, real input
// through the XTest extension (pointer, buttons, keys), and reading pixels back.
#pragma once
#include <X11/Xlib.h>

#include <string>

namespace e2e {

struct Rgb {
  int r = 0, g = 0, b = 0;
};
inline bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

class XClient {
 public:
  XClient();  // opens the test's display; display() is null when that fails
  ~XClient();
  Display* display() const { return d_; }

  // The client window titled `title` anywhere in the tree (under a window manager it sits
  // inside a frame); 0 when none appears within timeout_ms.
  Window find_window(const std::string& title, int timeout_ms);
  // Waits until the window is viewable.
  bool wait_viewable(Window w, int timeout_ms);
  // The window's position on the root window and its size.
  bool geometry(Window w, int* x, int* y, int* width, int* height);

  // Real input: moves the pointer to window coordinates, clicks, turns the wheel, types.
  void move(Window w, int x, int y);
  void click(Window w, int x, int y, unsigned button = 1);
  void key(unsigned long keysym, bool shift = false);
  void type(const std::string& text);  // printable ASCII
  void key_combo(unsigned long modifier_keysym, unsigned long keysym);

  // A pixel of the window; a whole rectangle as a string of 0xRRGGBB words for comparisons.
  Rgb pixel(Window w, int x, int y);
  std::string area(Window w, int x, int y, int width, int height);
  // Waits until the pixel has the colour (the program paints asynchronously).
  bool wait_pixel(Window w, int x, int y, Rgb colour, int timeout_ms);
  // Waits until the area differs from / equals `before`.
  bool wait_area_changes(Window w, int x, int y, int width, int height, const std::string& before,
                         int timeout_ms);
  bool wait_area_equals(Window w, int x, int y, int width, int height, const std::string& expected,
                        int timeout_ms);

  // Asks the window to close as a window manager does: WM_PROTOCOLS / WM_DELETE_WINDOW.
  void send_delete(Window w);

 private:
  Display* d_ = nullptr;
};

}  // namespace e2e
