// The toolkit's X error handler on a real X server: a failing request prints one line with
// the error's name, the request and the resource, ten lines a second at most, and the
// expected failure (a read-back of a window that is not viewable) prints nothing.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <string>

#include "quelt/runtime/x_errors.h"
#include "tests/support/capture.h"

namespace {

class XErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    quelt_install_x_error_handler();
    usleep(1100000);  // a fresh one-second window for the printed lines
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }
  Display* display_ = nullptr;
};

TEST_F(XErrors, OneLinePerErrorTenASecond) {
  const Window missing = 0x7ffff0;  // no window of this id exists
  const unsigned long errors = quelt_x_error_count();
  const std::string line = "error: X error BadWindow, request 8.0, resource 0x7ffff0\n";  // MapWindow
  std::string burst = qtest::capture_stderr([&] {
    for (int i = 0; i < 25; ++i) XMapWindow(display_, missing);
    XSync(display_, False);
  });
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += line;
  EXPECT_EQ(burst, ten);
  EXPECT_EQ(quelt_x_error_count(), errors + 25);  // every one recorded
  usleep(1100000);
  EXPECT_EQ(qtest::capture_stderr([&] {
              XMapWindow(display_, missing);
              XSync(display_, False);
            }),
            line);
  // An error outside the core protocol's names is told by its number.
  XErrorEvent e{};
  e.type = 0;
  e.error_code = 200;
  e.request_code = 140;
  e.minor_code = 3;
  e.resourceid = 0x42;
  XErrorHandler handler = XSetErrorHandler(nullptr);
  XSetErrorHandler(handler);
  EXPECT_EQ(qtest::capture_stderr([&] { handler(display_, &e); }),
            "error: X error 200, request 140.3, resource 0x42\n");
}

TEST_F(XErrors, ReadBackOfAnUnmappedWindowIsSilent) {
  const int screen = DefaultScreen(display_);
  Window w = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 40, 30, 0, 0, 0);
  const unsigned long errors = quelt_x_error_count();
  XImage* image = nullptr;
  EXPECT_EQ(qtest::capture_stderr([&] {
              image = XGetImage(display_, w, 0, 0, 40, 30, AllPlanes, ZPixmap);
              XSync(display_, False);
            }),
            "");
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(quelt_x_error_count(), errors + 1);
  EXPECT_EQ(quelt_x_last_error().error_code, BadMatch);
  XDestroyWindow(display_, w);
}

}  // namespace
