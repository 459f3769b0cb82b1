// olvix end to end under a real reparenting window manager (openbox) on a private Xvfb:
// the window is mapped late and framed, so the first frames are drawn before it is
// viewable. Start-up, a themed screenshot, the example data and closing must still work.
#include <gtest/gtest.h>
// X headers after GoogleTest: they define None, Bool and friends as macros.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/e2e/e2e_common.h"
#include "tests/e2e/kernel_fixture.h"
#include "tests/support/started_olvix.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

namespace e2e {
namespace {

Window parent_of(Display* d, Window w) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  if (children) XFree(children);
  return parent;
}

// openbox on the test's display with its default configuration, for the whole executable.
class WindowManager : public testing::Environment {
 public:
  void SetUp() override {
    qtest::ChildOptions options;
    options.argv = {"openbox", "--sm-disable"};
    options.env = {{"DISPLAY", qtest::test_display()},
                   {"HOME", home_.path()},  // no user configuration
                   {"XDG_CONFIG_HOME", home_.path()}};
    options.in = options.out = options.err = qtest::Stream::kInherit;
    options.die_with_parent = true;
    options.term_grace_ms = 5000;
    openbox_.start(options);
    // Ready once it frames a window: a probe window is mapped until it gets reparented.
    XClient x;
    ASSERT_NE(x.display(), nullptr);
    Display* d = x.display();
    Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(d, probe);
    XSync(d, False);
    const bool framed = poll_until(
        [&] { return parent_of(d, probe) != DefaultRootWindow(d) && x.wait_viewable(probe, 0); },
        kStartMs);
    if (!framed) FAIL() << "openbox did not start (is the openbox package installed?)";
    XDestroyWindow(d, probe);
    XSync(d, False);
  }
  void TearDown() override { openbox_.stop(5000); }

 private:
  qtest::TempDir home_;
  qtest::ChildProcess openbox_;
};

testing::Environment* const kWm = testing::AddGlobalTestEnvironment(new WindowManager);

TEST(UnderWindowManager, StartupExampleDataAndClose) {
  StartedOlvix o;
  ASSERT_NO_FATAL_FAILURE(start_olvix(&o, {}, FirstWait::kBlock));
  EXPECT_NE(parent_of(o.x.display(), o.w), DefaultRootWindow(o.x.display()));  // framed
  size_t start = o.run.out().size();
  o.x.click(o.w, kExample.x, kExample.y);
  ASSERT_TRUE(o.run.wait_out("example: ok (8 samples, synthetic huge-page sequence)\n", kStartMs));
  EXPECT_EQ(count_of(o.run.out().substr(start), "---\n"), 7u);
  o.x.move(o.w, kOutside.x, kOutside.y);
  EXPECT_TRUE(o.x.wait_pixel(o.w, kOutside.x, kOutside.y, Rgb{255, 255, 255}, kStartMs));
  EXPECT_TRUE(area_has(o.x, o.w, kGraphArea, kThpLine));
  EXPECT_TRUE(area_has(o.x, o.w, kGraphArea, kAnonLine));

  // Alt+F4: openbox's own close, a WM_DELETE_WINDOW request to olvix.
  size_t before_close = o.run.out().size();
  o.x.key_combo(XK_Alt_L, XK_F4);
  expect_quiet_exit(o.run, before_close);
}

TEST(UnderWindowManager, ThemedScreenshot) {
  KernelFiles k;
  const std::string png = k.dir.file("olvix.png");
  OlvixRun run({"--theme", "github-dark", "--screenshot", png}, k.env());
  ASSERT_TRUE(run.wait_exit(kStartMs));
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_EQ(run.err(), "screenshot written to " + png + "\n");
  EXPECT_EQ(run.out().rfind(block(), 0), 0u);
  rtest::DecodedPng img;
  std::string error;
  ASSERT_TRUE(read_screenshot(png, &img, &error)) << error;
  ASSERT_EQ(img.width, 960);
  ASSERT_EQ(img.height, 680);
  auto at = [&](int px, int py) { return png_pixel(img, px, py); };
  EXPECT_EQ(at(kOutside.x, kOutside.y), (Rgb{0x0d, 0x11, 0x17}));  // theme bg
  EXPECT_EQ(at(500, 450), (Rgb{0x16, 0x1b, 0x22}));                // table: theme surface
  EXPECT_FALSE(at(kRefresh.x - 40, kRefresh.y - 10) == (Rgb{0x0d, 0x11, 0x17}));  // a face
}

}  // namespace
}  // namespace e2e
