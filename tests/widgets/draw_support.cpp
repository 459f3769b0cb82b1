// The drawing fixture: a shared connection to the test display, a fresh mapped window per
// test, read-back helpers and the reference rendering of strings.
#include "tests/widgets/draw_support.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "quelt/widgets/entry.h"
#include "quelt/xf/caches.h"
#include "tests/support/font_release.h"
#include "tests/widgets/logic_support.h"

namespace wtest {

namespace {
// One connection and one mapped window for the whole run: the caches key fonts and colours
// by Display*, and every test starts by clearing the window.
struct Shared {
  Display* display = nullptr;
  Window window = 0;
};

Shared& shared() {
  static Shared s;
  return s;
}

Display* shared_display() {
  Shared& s = shared();
  if (!s.display) s.display = XOpenDisplay(nullptr);
  return s.display;
}

Window shared_window(Display* d, int screen, int w, int h, unsigned long back) {
  Shared& s = shared();
  if (s.window) return s.window;
  s.window = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), 0, 0, back);
  XSelectInput(d, s.window, ExposureMask);
  XMapWindow(d, s.window);
  XEvent ev;
  XWindowEvent(d, s.window, ExposureMask, &ev);
  return s.window;
}

// At the end of the run the cached fonts of the connection are freed (the caches keep
// them for the life of a program) and the connection is closed, so that the leak checker
// sees only what the widgets themselves left behind.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    Shared& s = shared();
    Display* d = s.display;
    if (!d) return;
    qtest::release_cached_fonts(d);
    if (s.window) XDestroyWindow(d, s.window);
    XCloseDisplay(d);
    s = Shared();
  }
};

::testing::Environment* const display_environment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);
}  // namespace

uint32_t card_row(Srgb base, int y, int h) {
  const Srgb top = xf::polished_top(base), bottom = xf::polished_bottom(base);
  const double t = h < 2 ? 0 : std::min(std::max(y / double(h - 1), 0.0), 1.0);
  auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return rgb(Srgb{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)});
}

void DrawTest::draw_focused_entry(int x, int y) {
  GtkEntry e;
  e.display = display;
  e.screen = screen;
  e.window = window;
  e.gc = gc;
  e.styles = styles;
  e.x1 = x;
  e.y1 = y;
  e.x2 = x + 60;
  e.y2 = y + 24;
  e.focused = true;
  e.draw();
  XGCValues v;
  XGetGCValues(display, gc, GCLineWidth, &v);
  EXPECT_EQ(v.line_width, 2);
}

int Grab::count(uint32_t c) const { return static_cast<int>(std::count(px.begin(), px.end(), c)); }

void DrawTest::SetUp() {
#ifdef _WIN32
  // The text suites pin the glyphs and metrics of the X server's 7x14 font; the Win32 layer
  // draws with GDI faces of other metrics, so only the font-independent suites run there.
  const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
  if (suite.size() >= 4 && suite.compare(suite.size() - 4, 4, "Text") == 0) {
    GTEST_SKIP() << "text geometry of the X server's fonts";
  }
#endif
  wtest::set_env("QUELT_ROUNDED", nullptr);
  display = shared_display();
  ASSERT_NE(display, nullptr) << "no X display";
  screen = DefaultScreen(display);
  window = shared_window(display, screen, kWidth, kHeight, kBack);
  gc = XCreateGC(display, window, 0, nullptr);
  clear();
  styles = new SStyle_Manager();
  styles->display = display;
  styles->window = window;
  styles->screen = screen;
  styles->gc = gc;
}

void DrawTest::TearDown() {
  delete styles;
  if (gc) XFreeGC(display, gc);
  if (display) XSync(display, False);
  xf::design_ref() = xf::Design();
  quelt_theme_active_ref() = nullptr;
}

void DrawTest::use_theme(const char* name) {
  theme = quelt_theme_find(name);
  ASSERT_NE(theme, nullptr) << name;
  quelt_theme_active_ref() = theme;
  quelt_apply_design(theme);
  ASSERT_TRUE(xf::rounded_active());
  style_bg = srgb(theme->surface);
  style_active = srgb(theme->selection);
  style_border = srgb(theme->border);
  style_fg = srgb(theme->fg);
  clear(rgb(srgb(theme->bg)));
}

void DrawTest::add_style(bool with_font, int radius, int border_width) {
  if (with_font) {
    styles->add_style_ex("w", style_bg, style_active, style_border, style_fg, radius, border_width,
                         kFont);
    ASSERT_EQ(styles->styles.size(), 1u);
    ASSERT_NE(styles->styles[0].font, nullptr);
    ASSERT_EQ(styles->styles[0].font->ascent, 12);
    ASSERT_EQ(styles->styles[0].font->descent, 2);
    return;
  }
  SStyle s;
  s.name = "w";
  auto px = [&](Srgb c) { return xf::alloc_color_cached(display, screen, c.r, c.g, c.b); };
  s.bg = px(style_bg);
  s.active_bg = px(style_active);
  s.border = px(style_border);
  s.fg = px(style_fg);
  s.bg_rgb = style_bg;
  s.active_bg_rgb = style_active;
  s.border_rgb = style_border;
  s.fg_rgb = style_fg;
  s.has_rgb = true;
  s.radius = radius;
  s.border_width = border_width;
  styles->styles.push_back(s);
}

XFontStruct* DrawTest::font() const {
  return styles->styles.empty() ? nullptr : styles->styles[0].font;
}

void DrawTest::clear(uint32_t color) {
  XSetForeground(display, gc, color);
  XFillRectangle(display, window, gc, 0, 0, kWidth, kHeight);
}

Grab DrawTest::grab(int x, int y, int w, int h) const {
  Grab g;
  g.x = x;
  g.y = y;
  g.w = w;
  g.h = h;
  XImage* img = XGetImage(display, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          AllPlanes, ZPixmap);
  if (!img) {
    ADD_FAILURE() << "XGetImage failed";
    g.px.assign(static_cast<std::size_t>(w * h), 0xffffffffu);
    return g;
  }
  g.px.reserve(static_cast<std::size_t>(w * h));
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) g.px.push_back(static_cast<uint32_t>(XGetPixel(img, i, j) & 0xffffff));
  }
  XDestroyImage(img);
  return g;
}

uint32_t DrawTest::pixel_at(int x, int y) const { return grab(x, y, 1, 1).px[0]; }

bool DrawTest::text_at(int x, int baseline, const std::string& s, uint32_t fg, bool exact) const {
  XFontStruct* f = font();
  if (!f || s.empty()) return false;
  const int w = XTextWidth(f, s.data(), static_cast<int>(s.size()));
  const int h = f->ascent + f->descent;
  const uint32_t blank = ~fg & 0xffffff;
  Pixmap pm = XCreatePixmap(display, window, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            static_cast<unsigned>(DefaultDepth(display, screen)));
  GC pgc = XCreateGC(display, pm, 0, nullptr);
  XSetForeground(display, pgc, blank);
  XFillRectangle(display, pm, pgc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XSetForeground(display, pgc, fg);
  XSetFont(display, pgc, f->fid);
  XDrawString(display, pm, pgc, 0, f->ascent, s.data(), static_cast<int>(s.size()));
  XImage* ref = XGetImage(display, pm, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          AllPlanes, ZPixmap);
  XFreeGC(display, pgc);
  XFreePixmap(display, pm);
  if (!ref) return false;
  const int top = baseline - f->ascent;
  // Only the part inside the window can be compared.
  const int cx0 = std::max(x, 0), cy0 = std::max(top, 0);
  const int cx1 = std::min(x + w, kWidth), cy1 = std::min(top + h, kHeight);
  bool same = cx0 < cx1 && cy0 < cy1;
  int ink = 0;
  if (same) {
    const Grab g = grab(cx0, cy0, cx1 - cx0, cy1 - cy0);
    for (int wy = cy0; wy < cy1 && same; ++wy) {
      for (int wx = cx0; wx < cx1; ++wx) {
        const bool want = (XGetPixel(ref, wx - x, wy - top) & 0xffffff) == fg;
        ink += want;
        const bool have = g.at(wx, wy) == fg;
        if (want ? !have : (have && exact)) {
          same = false;
          break;
        }
      }
    }
  }
  XDestroyImage(ref);
  return same && ink > 0;
}

}  // namespace wtest
