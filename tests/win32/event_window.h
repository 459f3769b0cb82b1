// A real window of the Win32 Xlib layer for the event tests: messages sent or posted to it
// come back out of the X event queue.
#pragma once

// GoogleTest first: the X headers define None, a name GoogleTest uses.
#include <gtest/gtest.h>

#include "x11_win32/keys.h"

#include <vector>

class EventWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    set_keys({});
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    window = shared_window(display);
    ASSERT_NE(window, 0u);
    hwnd = find_drawable(window)->hwnd;
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    find_drawable(window)->delete_atom = 0;
    XResizeWindow(display, window, 200, 150);
    XSync(display, True);
  }
  void TearDown() override {
    set_keys({});
    ReleaseCapture();
    XSync(display, True);
  }

  // One window for every test: hiding a window under Wine without a window manager takes
  // seconds, so it is made once and lives until the process ends.
  static Window shared_window(Display* display) {
    static Window w = 0;
    if (!w) {
      // Bottom right, away from the pointer that Xvfb keeps in the middle and from the
      // windows other tests open at the top left.
      w = XCreateSimpleWindow(display, 1, 1040, 820, 200, 150, 0, 0, 0x102030);
      XMapWindow(display, w);
    }
    return w;
  }

  // The thread's keyboard state: every listed key down, Caps Lock toggled when asked.
  static void set_keys(std::vector<int> down, bool caps_on = false) {
    BYTE keys[256] = {0};
    for (int vk : down) keys[vk] = 0x80;
    if (caps_on) keys[VK_CAPITAL] |= 0x01;
    SetKeyboardState(keys);
  }

  // Every event queued now, oldest first (messages drained first).
  std::vector<XEvent> take_all() {
    std::vector<XEvent> out;
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      out.push_back(e);
    }
    return out;
  }

  // The queued events of the given types, oldest first; other events are taken and dropped.
  std::vector<XEvent> take_types(std::vector<int> types) {
    std::vector<XEvent> out;
    for (const XEvent& e : take_all())
      for (int t : types)
        if (e.type == t) out.push_back(e);
    return out;
  }

  POINT to_screen(int x, int y) const {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return p;
  }

  Display* display = nullptr;
  Window window = 0;
  HWND hwnd = nullptr;
};
