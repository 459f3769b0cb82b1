// The private X server of drawing tests: reachable, TrueColor at depth 24, and a second
// server at depth 16 on request.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>

#include "tests/support/xvfb.h"

TEST(Harness, PrivateServerIsTrueColor24) {
  ASSERT_FALSE(qtest::test_display().empty());
  EXPECT_EQ(qtest::test_display(), std::string(getenv("DISPLAY")));
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  int s = DefaultScreen(d);
  EXPECT_EQ(DefaultDepth(d, s), 24);
  EXPECT_EQ(DefaultVisual(d, s)->c_class, TrueColor);
  // The misc-fixed 13-pixel font of xfonts-base is there, a fixed-width face.
  XFontStruct* f = XLoadQueryFont(d, "-misc-fixed-medium-r-normal--13-*");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->ascent + f->descent, 13);
  EXPECT_EQ(f->min_bounds.width, f->max_bounds.width);
  XFreeFont(d, f);
  XCloseDisplay(d);
}

TEST(Harness, SecondServerAtDepth16) {
  qtest::XvfbServer s16;
  std::string err;
  ASSERT_TRUE(qtest::start_xvfb(&s16, "640x480x16", &err)) << err;
  Display* d = XOpenDisplay(s16.display.c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(DefaultDepth(d, DefaultScreen(d)), 16);
  XCloseDisplay(d);
  qtest::stop_xvfb(&s16);
  EXPECT_TRUE(s16.display.empty());
}
