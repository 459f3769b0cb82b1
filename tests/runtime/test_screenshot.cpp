// Window screenshots on a real X server: known pixels drawn into a window come back in the
// PNG exactly; a black window ends with its message and no file; unreadable attributes fall
// back to the given size; failing XGetImage requests are reported, recorded by the error
// handler, and the process goes on.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "quelt/runtime/screenshot.h"
#include "quelt/runtime/x_errors.h"
#include "tests/runtime/png_reader.h"
#include "tests/runtime/runtime_test_util.h"
#include "tests/support/tempdir.h"

namespace {

// Major opcodes of the X protocol requests whose errors the tests expect.
constexpr int kOpGetWindowAttributes = 3;
constexpr int kOpGetImage = 73;

// Distinct colours everywhere: red follows x, green y, blue a mix of both.
std::uint32_t colour_at(int x, int y) {
  return (static_cast<std::uint32_t>(x * 3 + 1) & 0xFF) << 16 |
         (static_cast<std::uint32_t>(y * 5 + 2) & 0xFF) << 8 |
         (static_cast<std::uint32_t>(x * 7 + y * 11) & 0xFF);
}

class Screenshot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XInitThreads();  // as the application does: the capture runs under XLockDisplay
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    quelt_install_x_error_handler();
  }
  static void TearDownTestSuite() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
  }

  void SetUp() override { ASSERT_NE(display_, nullptr); }

  Window make_window(int x, int y, int w, int h, unsigned long background, bool map) {
    const int screen = DefaultScreen(display_);
    Window win =
        XCreateSimpleWindow(display_, RootWindow(display_, screen), x, y, w, h, 0, 0, background);
    XSelectInput(display_, win, ExposureMask | StructureNotifyMask);
    if (map) {
      XMapWindow(display_, win);
      XEvent e;
      do XNextEvent(display_, &e);
      while (e.type != Expose || e.xexpose.window != win);
    }
    windows_.push_back(win);
    return win;
  }

  void TearDown() override {
    for (Window w : windows_) XDestroyWindow(display_, w);
    XSync(display_, False);
  }

  // Fills the drawable with colour_at() through one XPutImage.
  void paint_pattern(Drawable d, int w, int h) {
    const int screen = DefaultScreen(display_);
    char* data = static_cast<char*>(std::malloc(static_cast<size_t>(w) * h * 4));
    XImage* img =
        XCreateImage(display_, DefaultVisual(display_, screen), 24, ZPixmap, 0, data, w, h, 32, 0);
    ASSERT_NE(img, nullptr);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) XPutPixel(img, x, y, colour_at(x, y));
    XPutImage(display_, d, DefaultGC(display_, screen), img, 0, 0, 0, 0, w, h);
    XDestroyImage(img);
    XSync(display_, False);
  }

  bool capture(Drawable d, int w, int h, const std::string& path, std::string& error) {
    XLockDisplay(display_);
    const bool ok = quelt_screenshot_window(display_, d, w, h, path, error);
    XUnlockDisplay(display_);
    return ok;
  }

  // The PNG at path decodes to a w x h image of colour_at() pixels.
  static void expect_pattern_png(const std::string& path, int w, int h) {
    const std::string bytes = rtest::read_file(path);
    const size_t raw = static_cast<size_t>(h) * (1 + w * 3);
    EXPECT_EQ(bytes.size(), 63 + raw + 5 * ((raw + 65534) / 65535));
    if (!rtest::png_reader_available()) GTEST_SKIP() << "no zlib to decode with";
    rtest::DecodedPng png;
    std::string error;
    ASSERT_TRUE(rtest::decode_png({bytes.begin(), bytes.end()}, &png, &error)) << error;
    ASSERT_EQ(png.width, w);
    ASSERT_EQ(png.height, h);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = &png.rgb[(static_cast<size_t>(y) * w + x) * 3];
        const std::uint32_t got = static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
        if (got != colour_at(x, y) && wrong++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got
                        << " != " << colour_at(x, y);
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  static Display* display_;
  std::vector<Window> windows_;
  qtest::TempDir dir_;
};

Display* Screenshot::display_ = nullptr;

TEST_F(Screenshot, EveryPixelOfTheWindow) {
  const Window win = make_window(20, 30, 97, 61, 0x000000, true);
  paint_pattern(win, 97, 61);
  const std::string path = dir_.file("shots/w.png");
  std::string error;
  // The size given is ignored: the window's own size is used.
  ASSERT_TRUE(capture(win, 5, 5, path, error)) << error;
  expect_pattern_png(path, 97, 61);
}

TEST_F(Screenshot, SolidBlackWindowGivesNoFile) {
  const Window win = make_window(0, 0, 40, 30, 0x000000, true);
  const std::string path = dir_.file("black.png");
  std::string error;
  EXPECT_FALSE(capture(win, 0, 0, path, error));
  EXPECT_EQ(error, "screenshot is solid black after retries");
  EXPECT_FALSE(rtest::file_exists(path));
}

TEST_F(Screenshot, OneNonBlackPixelIsEnough) {
  const Window win = make_window(0, 0, 40, 30, 0x000000, true);
  XSetForeground(display_, DefaultGC(display_, DefaultScreen(display_)), 0x000001);
  XDrawPoint(display_, win, DefaultGC(display_, DefaultScreen(display_)), 39, 29);
  const std::string path = dir_.file("dot.png");
  std::string error;
  EXPECT_TRUE(capture(win, 0, 0, path, error)) << error;
  EXPECT_TRUE(rtest::file_exists(path));
}

TEST_F(Screenshot, UnreadableAttributesFallBackToTheGivenSize) {
  // A pixmap is a drawable XGetImage reads but not a window whose attributes can be asked.
  const int screen = DefaultScreen(display_);
  const Pixmap pm = XCreatePixmap(display_, RootWindow(display_, screen), 64, 48, 24);
  paint_pattern(pm, 64, 48);
  const unsigned long errors = quelt_x_error_count();
  const std::string path = dir_.file("pixmap.png");
  std::string error;
  EXPECT_TRUE(capture(pm, 30, 20, path, error)) << error;
  EXPECT_EQ(quelt_x_error_count(), errors + 1);
  EXPECT_EQ(quelt_x_last_error().error_code, BadWindow);
  EXPECT_EQ(quelt_x_last_error().request_code, kOpGetWindowAttributes);
  expect_pattern_png(path, 30, 20);
  XFreePixmap(display_, pm);
}

TEST_F(Screenshot, FailingGetImageIsReportedAndSurvived) {
  const int screen = DefaultScreen(display_);
  const int sw = DisplayWidth(display_, screen);
  struct Case {
    const char* title;
    Window window;
    int w, h;
  };
  const Pixmap pm = XCreatePixmap(display_, RootWindow(display_, screen), 16, 16, 24);
  const Case cases[] = {
      {"window not viewable", make_window(0, 0, 50, 40, 0xFFFFFF, false), 0, 0},
      {"rectangle outside the screen", make_window(sw - 30, 0, 100, 40, 0xFFFFFF, true), 0, 0},
      {"given size larger than the drawable", pm, 32, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const unsigned long errors = quelt_x_error_count();
    const std::string path = dir_.file("failed.png");
    std::string error;
    EXPECT_FALSE(capture(c.window, c.w, c.h, path, error));
    EXPECT_EQ(error, "XGetImage failed");
    EXPECT_FALSE(rtest::file_exists(path));
    EXPECT_GT(quelt_x_error_count(), errors);
    EXPECT_EQ(quelt_x_last_error().error_code, BadMatch);
    EXPECT_EQ(quelt_x_last_error().request_code, kOpGetImage);
  }
  XFreePixmap(display_, pm);
  // The connection is still usable.
  XWindowAttributes a;
  EXPECT_NE(XGetWindowAttributes(display_, RootWindow(display_, screen), &a), 0);
}

TEST_F(Screenshot, NoWindowAndNoSize) {
  const std::string path = dir_.file("none.png");
  std::string error;
  EXPECT_FALSE(capture(0x7ffff0, 0, 0, path, error));
  EXPECT_EQ(error, "XGetImage failed");
  EXPECT_FALSE(rtest::file_exists(path));
}

TEST_F(Screenshot, UnwritablePath) {
  const Window win = make_window(0, 0, 20, 20, 0xFF8000, true);
  qtest::write_file(dir_.file("plain"), "x");
  const std::string path = dir_.file("plain/w.png");
  std::string error;
  EXPECT_FALSE(capture(win, 0, 0, path, error));
  EXPECT_EQ(error, "cannot write screenshot " + path);
}

}  // namespace
