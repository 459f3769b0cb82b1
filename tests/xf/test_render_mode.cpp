// Render modes against a real window: the mode from QUELT_RENDER_MODE, the snapshot after a
// complete frame, and the Expose restore (whole snapshot, clipped rectangle, fallbacks).
#include <gtest/gtest.h>

#include "quelt/xf/render_mode.h"
#include "quelt/xf/render_mode_internal.h"
#include "quelt/xf/retained_scene.h"
#include "tests/xf/x_fixture.h"

namespace {

// The first call of render_mode_state() reads the environment; make it before any test can.
int initial_mode() {
  static const int mode = [] {
    xft::set_env("QUELT_RENDER_MODE", "dirty");
    return xf::render_mode_state();
  }();
  return mode;
}
const int kInitialMode = initial_mode();

TEST(RenderMode, FirstUseReadsTheEnvironment) {
  EXPECT_EQ(kInitialMode, xf::kRenderDirty);
  // Later changes of the variable do not count; writes through the reference do.
  xft::set_env("QUELT_RENDER_MODE", "immediate");
  int& mode = xf::render_mode_state();
  const int before = mode;
  mode = xf::kRenderRetained;
  EXPECT_EQ(xf::render_mode_state(), xf::kRenderRetained);
  mode = before;
  xft::set_env("QUELT_RENDER_MODE", nullptr);
}

TEST(RenderMode, ValuesOfTheVariable) {
  struct {
    const char* value;
    int mode;
  } cases[] = {{nullptr, 2},     {"immediate", 0}, {"dirty", 1},      {"retained", 2},
               {"prerender", 2}, {"Retained", 2},  {"RETAINED", 2},   {"Immediate", 2},
               {"DIRTY", 2},     {"", 2},          {"immediate ", 2}, {"0", 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(xf::render_mode_from_env_value(c.value), c.mode) << (c.value ? c.value : "(unset)");
  }
}

class Scene : public xft::DisplayTest {
 protected:
  void SetUp() override {
    ASSERT_NE(d_, nullptr);
    saved_mode_ = xf::render_mode_state();
    xf::retained_scene() = xf::RetainedScene();
    win_ = xft::make_window(d_, kSize, kSize);
    frame_ = xft::pattern(kSize, kSize, 3);
    xft::put_pixels(d_, win_, 0, 0, kSize, kSize, frame_);
  }
  void TearDown() override {
    xf::RetainedScene& scene = xf::retained_scene();
    if (scene.pixmap) XFreePixmap(d_, scene.pixmap);
    scene = xf::RetainedScene();
    XDestroyWindow(d_, win_);
    XSync(d_, False);
    xf::render_mode_state() = saved_mode_;
  }
  XExposeEvent expose(int x, int y, int w, int h, Window w_ = 0) const {
    XExposeEvent e = {};
    e.type = Expose;
    e.display = d_;
    e.window = w_ ? w_ : win_;
    e.x = x;
    e.y = y;
    e.width = w;
    e.height = h;
    return e;
  }
  // Draws a complete frame the way the application does: arm, draw, flush, snapshot.
  void complete_frame() {
    xf::arm_retained_scene();
    XFlush(d_);
    xf::snapshot_frame(d_, win_);
    XSync(d_, False);
  }
  void scribble() { xft::fill(d_, win_, 0x00FF00, 0, 0, kSize, kSize); }

  static constexpr int kSize = 200;  // above the smallest top-level window of Win32
  Window win_ = 0;
  int saved_mode_ = 0;
  std::vector<uint32_t> frame_;
};

TEST_F(Scene, ImmediateModeNeverCreatesAPixmap) {
  xf::render_mode_state() = xf::kRenderImmediate;
  complete_frame();
  complete_frame();
  EXPECT_EQ(xf::retained_scene().pixmap, 0u);
  EXPECT_FALSE(xf::retained_scene().valid);
  EXPECT_FALSE(xf::restore_expose(d_, expose(0, 0, 10, 10)));
}

TEST_F(Scene, NothingBeforeTheFirstExpose) {
  xf::render_mode_state() = xf::kRenderRetained;
  xf::snapshot_frame(d_, win_);  // not armed yet: a frame drawn before the window is shown
  EXPECT_EQ(xf::retained_scene().pixmap, 0u);
  // The first Expose arms, finds no snapshot, and the caller redraws and snapshots.
  xf::arm_retained_scene();
  EXPECT_FALSE(xf::restore_expose(d_, expose(0, 0, kSize, kSize)));
  xf::snapshot_frame(d_, win_);
  EXPECT_NE(xf::retained_scene().pixmap, 0u);
  EXPECT_TRUE(xf::retained_scene().valid);
  EXPECT_EQ(xf::retained_scene().window, win_);
  EXPECT_EQ(xf::retained_scene().width, kSize);
  EXPECT_EQ(xf::retained_scene().height, kSize);
}

TEST_F(Scene, RetainedCopiesTheWholeSnapshot) {
  xf::render_mode_state() = xf::kRenderRetained;
  complete_frame();
  scribble();
  ASSERT_TRUE(xf::restore_expose(d_, expose(40, 40, 5, 5)));
  EXPECT_EQ(xft::get_pixels(d_, win_, 0, 0, kSize, kSize), frame_);
}

TEST_F(Scene, DirtyCopiesOnlyTheClippedRectangle) {
  xf::render_mode_state() = xf::kRenderDirty;
  complete_frame();
  scribble();
  ASSERT_TRUE(xf::restore_expose(d_, expose(-10, -10, 30, 30)));
  std::vector<uint32_t> got = xft::get_pixels(d_, win_, 0, 0, kSize, kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const size_t k = static_cast<size_t>(y) * kSize + x;
      ASSERT_EQ(got[k], (x < 20 && y < 20) ? frame_[k] : 0x00FF00u) << x << ", " << y;
    }
  }
  // Outside the snapshot: nothing copied, still answered.
  scribble();
  EXPECT_TRUE(xf::restore_expose(d_, expose(150, 0, 20, 20)));
  EXPECT_EQ(xft::get_pixel(d_, win_, 0, 0), 0x00FF00u);
  // An event without area copies the whole snapshot.
  EXPECT_TRUE(xf::restore_expose(d_, expose(5, 5, 0, 7)));
  EXPECT_EQ(xft::get_pixels(d_, win_, 0, 0, kSize, kSize), frame_);
}

TEST_F(Scene, ResizedWindowInvalidatesTheSnapshot) {
  xf::render_mode_state() = xf::kRenderRetained;
  complete_frame();
  XResizeWindow(d_, win_, 260, 170);
  XSync(d_, False);
  EXPECT_FALSE(xf::restore_expose(d_, expose(0, 0, 260, 170)));
  EXPECT_FALSE(xf::retained_scene().valid);
  // The redrawn frame recreates the pixmap at the new size.
  const std::vector<uint32_t> bigger = xft::pattern(260, 170, 11);
  xft::put_pixels(d_, win_, 0, 0, 260, 170, bigger);
  complete_frame();
  EXPECT_TRUE(xf::retained_scene().valid);
  EXPECT_EQ(xf::retained_scene().width, 260);
  EXPECT_EQ(xf::retained_scene().height, 170);
  scribble();
  ASSERT_TRUE(xf::restore_expose(d_, expose(0, 0, 1, 1)));
  EXPECT_EQ(xft::get_pixels(d_, win_, 0, 0, 260, 170), bigger);
}

TEST_F(Scene, OtherWindowsAndUnmappedWindows) {
  xf::render_mode_state() = xf::kRenderRetained;
  complete_frame();
  Window other = xft::make_window(d_, kSize, kSize);
  EXPECT_FALSE(xf::restore_expose(d_, expose(0, 0, 10, 10, other)));
  // A snapshot of the other window takes the scene over.
  xf::snapshot_frame(d_, other);
  EXPECT_EQ(xf::retained_scene().window, other);
  EXPECT_TRUE(xf::retained_scene().valid);
  EXPECT_FALSE(xf::restore_expose(d_, expose(0, 0, 10, 10)));
  // An unmapped window is skipped silently.
  Window hidden = xft::make_window(d_, kSize, kSize, /*map=*/false);
  xf::snapshot_frame(d_, hidden);
  EXPECT_EQ(xf::retained_scene().window, other);
  XDestroyWindow(d_, other);
  XDestroyWindow(d_, hidden);
}

}  // namespace
