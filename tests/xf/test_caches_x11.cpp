// What reaches Xlib through the caches and the style registry, counted by wrapping
// XLoadQueryFont and XAllocColor in this executable; a real colour-allocation failure on an
// 8-bit PseudoColor server; the registry's line when no font loads.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>
#include <vector>

#include "quelt/xf/caches.h"
#include "quelt/xf/caches_internal.h"
#include "quelt/xf/style.h"
#include "tests/support/xvfb.h"
#include "tests/xf/x_fixture.h"

namespace {
struct XlibLog {
  std::vector<std::string> font_calls;
  std::set<std::string> failing_fonts;
  std::vector<XColor> color_calls;
  bool fail_colors = false;
};
XlibLog& xlib_log() {
  static XlibLog log;
  return log;
}
}  // namespace

// The wrappers stand in front of libX11's own functions for every caller in this executable.
extern "C" XFontStruct* XLoadQueryFont(Display* d, const char* name) {
  using Fn = XFontStruct* (*)(Display*, const char*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "XLoadQueryFont"));
  xlib_log().font_calls.push_back(name);
  if (xlib_log().failing_fonts.count(name)) return nullptr;
  return real(d, name);
}

extern "C" Status XAllocColor(Display* d, Colormap cmap, XColor* color) {
  using Fn = Status (*)(Display*, Colormap, XColor*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "XAllocColor"));
  xlib_log().color_calls.push_back(*color);
  if (xlib_log().fail_colors) return 0;
  return real(d, cmap, color);
}

namespace {

class XlibCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    d_ = xft::open_display();
    ASSERT_NE(d_, nullptr);
    xft::set_env("QUELT_NO_CACHE", nullptr);
    xf::no_cache() = xf::kCacheUndecided;
    xft::release_cached_fonts(d_);
    xf::color_cache().clear();
    xlib_log() = XlibLog();
  }
  void TearDown() override {
    xlib_log() = XlibLog();
    xft::set_env("QUELT_NO_CACHE", nullptr);
    xf::no_cache() = xf::kCacheUndecided;
    xf::color_cache().clear();
    if (d_) xft::release_cached_fonts(d_);
    if (d_) XCloseDisplay(d_);
  }
  Display* d_ = nullptr;
};

TEST_F(XlibCalls, FontsAreLoadedOnceAndFailuresRetried) {
  ASSERT_NE(xf::load_font_cached(d_, "fixed"), nullptr);
  ASSERT_NE(xf::load_font_cached(d_, "fixed"), nullptr);
  EXPECT_EQ(xlib_log().font_calls, (std::vector<std::string>{"fixed"}));
  xlib_log().failing_fonts = {"6x13"};
  EXPECT_EQ(xf::load_font_cached(d_, "6x13"), nullptr);
  xlib_log().failing_fonts.clear();
  EXPECT_NE(xf::load_font_cached(d_, "6x13"), nullptr);  // asked again, now it loads
  EXPECT_EQ(xlib_log().font_calls, (std::vector<std::string>{"fixed", "6x13", "6x13"}));
  xlib_log().font_calls.clear();
  EXPECT_EQ(xf::load_font_cached(d_, ""), nullptr);
  EXPECT_TRUE(xlib_log().font_calls.empty());
}

TEST_F(XlibCalls, SwitchedOffEveryCallReachesXlib) {
  xft::set_env("QUELT_NO_CACHE", "1");
  for (int i = 0; i < 3; ++i) {
    XFontStruct* f = xf::load_font_cached(d_, "fixed");
    ASSERT_NE(f, nullptr);
    XFreeFont(d_, f);
    xf::alloc_color_cached(d_, DefaultScreen(d_), 5, 6, 7);
  }
  EXPECT_EQ(xlib_log().font_calls.size(), 3u);
  EXPECT_EQ(xlib_log().color_calls.size(), 3u);
}

TEST_F(XlibCalls, ColourRequestAndItsCache) {
  const int s = DefaultScreen(d_);
  EXPECT_EQ(xf::alloc_color_cached(d_, s, 255, 1, 0), 0xFF0100u);
  ASSERT_EQ(xlib_log().color_calls.size(), 1u);
  const XColor& c = xlib_log().color_calls[0];
  EXPECT_EQ(c.red, 65280);  // 255 into the high byte, not 65535
  EXPECT_EQ(c.green, 256);
  EXPECT_EQ(c.blue, 0);
  EXPECT_EQ(c.flags, DoRed | DoGreen | DoBlue);
  EXPECT_EQ(xf::alloc_color_cached(d_, s, 255, 257, 256), 0xFF0100u);  // a hit
  EXPECT_EQ(xlib_log().color_calls.size(), 1u);
}

TEST_F(XlibCalls, FailedColourIsBlackAndAskedAgain) {
  const int s = DefaultScreen(d_);
  xlib_log().fail_colors = true;
  EXPECT_EQ(xf::alloc_color_cached(d_, s, 200, 100, 50), BlackPixel(d_, s));
  EXPECT_TRUE(xf::color_cache().empty());
  xlib_log().fail_colors = false;
  EXPECT_EQ(xf::alloc_color_cached(d_, s, 200, 100, 50), 0xC86432u);
  EXPECT_EQ(xlib_log().color_calls.size(), 2u);
}

TEST_F(XlibCalls, FallbackFontsInOrder) {
  SStyle_Manager reg;
  reg.display = d_;
  xlib_log().failing_fonts = {"wanted"};
  reg.add_style_ex("a", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0, 1, "wanted");
  ASSERT_EQ(reg.styles.size(), 1u);
  EXPECT_EQ(xlib_log().font_calls, (std::vector<std::string>{"wanted", "fixed"}));
  // "fixed" failing too: "helvetica" is asked next.
  xlib_log().font_calls.clear();
  xft::release_cached_fonts(d_);
  xlib_log().failing_fonts = {"wanted", "fixed"};
  testing::internal::CaptureStdout();
  reg.add_style_ex("b", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0, 1, "wanted");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(xlib_log().font_calls, (std::vector<std::string>{"wanted", "fixed", "helvetica"}));
}

TEST_F(XlibCalls, NoFontAtAllPrintsOneLineAndSkipsTheStyle) {
  SStyle_Manager reg;
  reg.display = d_;
  reg.add_style_ex("default", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0, 1, "fixed");
  xlib_log().failing_fonts = {"wanted", "fixed", "helvetica"};
  xft::release_cached_fonts(d_);
  xlib_log().color_calls.clear();
  testing::internal::CaptureStdout();
  reg.add_style_ex("named", {9, 9, 9}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0, 1, "wanted");
  reg.add_style_ex("unnamed", {9, 9, 9}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0, 1, "");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Failed to load any font (tried: wanted, fixed, helvetica)\n"
            "Failed to load any font (tried: fixed, helvetica)\n");
  EXPECT_EQ(reg.styles.size(), 1u);
  EXPECT_EQ(reg.resolve("named").name, "default");
  // The colours were allocated all the same (the first one of each style is new).
  EXPECT_EQ(xf::color_cache().count(std::make_tuple(d_, 0, 0x090909u)), 1u);
}

TEST(PseudoColour, FullColormapGivesBlackUncachedThenRetries) {
  qtest::XvfbServer s8;
  std::string err;
  ASSERT_TRUE(qtest::start_xvfb(&s8, "320x240x8", &err)) << err;
  Display* d = XOpenDisplay(s8.display.c_str());
  ASSERT_NE(d, nullptr);
  const int s = DefaultScreen(d);
  ASSERT_EQ(DefaultVisual(d, s)->c_class, PseudoColor);
  xf::no_cache() = xf::kCacheUndecided;
  xf::color_cache().clear();
  // Fill the colormap with distinct colours until one cannot be allocated.
  int failed = -1;
  std::vector<unsigned long> got;
  for (int i = 1; i < 400 && failed < 0; ++i) {
    const unsigned long p = xf::alloc_color_cached(d, s, i % 200 + 20, i / 200 + 20, 77);
    if (p == BlackPixel(d, s)) {
      failed = i;
    } else {
      got.push_back(p);
    }
  }
  ASSERT_GT(failed, 0);
  const int r = failed % 200 + 20, g = failed / 200 + 20;
  const auto key = std::make_tuple(d, s, static_cast<unsigned>(r << 16 | g << 8 | 77));
  EXPECT_EQ(xf::color_cache().count(key), 0u);
  EXPECT_EQ(xf::color_cache().size(), got.size());
  // Free one cell: the same request is tried again and now succeeds.
  unsigned long freed = got.back();
  XFreeColors(d, DefaultColormap(d, s), &freed, 1, 0);
  EXPECT_NE(xf::alloc_color_cached(d, s, r, g, 77), BlackPixel(d, s));
  EXPECT_EQ(xf::color_cache().count(key), 1u);
  xf::color_cache().clear();
  XCloseDisplay(d);
  qtest::stop_xvfb(&s8);
}

}  // namespace
