// Shared helpers of the rendering-core tests: a display shared by a suite, mapped top-level
// windows, pixels written to or read back from the server as 0x00RRGGBB, the environment.
#pragma once
#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) clash with it
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

#include "quelt/xf/style.h"
#include "tests/support/env.h"
#include "tests/support/font_release.h"

namespace xft {

// Opens the test display (DISPLAY); the test fails when it cannot.
Display* open_display();

// A top-level window of the given size at (x, y), mapped and viewable when `map` is set.
Window make_window(Display* d, int w, int h, bool map = true, int x = 0, int y = 0);
// Waits until the window's map state is IsViewable.
void wait_viewable(Display* d, Window w);

// Writes a w x h block of 0x00RRGGBB pixels at (x, y) of a drawable.
void put_pixels(Display* d, Drawable dr, int x, int y, int w, int h,
                const std::vector<uint32_t>& px);
// Reads a w x h block back as 0x00RRGGBB.
std::vector<uint32_t> get_pixels(Display* d, Drawable dr, int x, int y, int w, int h);
uint32_t get_pixel(Display* d, Drawable dr, int x, int y);
// Fills a rectangle with one pixel value.
void fill(Display* d, Drawable dr, uint32_t pixel, int x, int y, int w, int h);

// A pattern of distinct, deterministic pixels for compositing tests.
std::vector<uint32_t> pattern(int w, int h, uint32_t seed);

// Sets or removes an environment variable (value null removes it).
using qtest::set_env;
// Frees the fonts the font cache holds for a display before it closes.
using qtest::release_cached_fonts;

// Base of the suites that share one connection to the test display, closed (with the fonts
// cached for it released) after the suite.
class DisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static Display* d_;
};

// A suite with a style registry on the shared display.
class RegistryTest : public DisplayTest {
 protected:
  void SetUp() override {
    ASSERT_NE(d_, nullptr);
    reg_.display = d_;
    reg_.screen = DefaultScreen(d_);
  }
  SStyle_Manager reg_;
};
}  // namespace xft
