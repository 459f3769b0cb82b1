// GtkButton without a display: arming, cancelling, key activation and responses.
#include <gtest/gtest.h>

#include "quelt/widgets/button.h"
#include "tests/widgets/logic_support.h"

namespace {

struct Clicks {
  int count = 0;
};

GtkButton make_button(Clicks* clicks) {
  GtkButton b(nullptr, 0, 0, nullptr, nullptr, 100, 50, 100, 30);  // 100..200 x 50..80
  b.on_click = [clicks] { ++clicks->count; };
  return b;
}

TEST(Button, Defaults) {
  GtkButton b(nullptr, 0, 0, nullptr, nullptr, 1, 2, 3, 4);
  EXPECT_EQ(b.class_name, "GtkButton");
  EXPECT_EQ(b.text, "Button");
  EXPECT_FALSE(b.pressed);
  EXPECT_FALSE(b.is_default);
  EXPECT_EQ(b.response, 0);
  EXPECT_EQ(b.disabled_color, (Srgb{140, 140, 140}));
  EXPECT_FALSE(b.on_click);
  EXPECT_FALSE(b.clicked);
  EXPECT_EQ(b.last_response, 0);
}

// One press and one release per row, with what the button reports and does.
TEST(Button, PressAndRelease) {
  wtest::DesignGuard guard(false);
  struct Case {
    const char* what;
    bool enabled, visible;
    int px, py;
    unsigned pbutton;
    int rx, ry;
    unsigned rbutton;
    bool press_result, pressed_after_press, focused, release_result, pressed_after, clicked;
  } cases[] = {
      {"click inside", true, true, 150, 60, 1, 150, 60, 1, true, true, true, true, false, true},
      {"edges are inside", true, true, 100, 50, 1, 200, 80, 1, true, true, true, true, false, true},
      {"release outside cancels", true, true, 150, 60, 1, 300, 60, 1, true, true, true, true, false, false},
      {"press with button 3", true, true, 150, 60, 3, 150, 60, 3, false, false, false, false, false, false},
      {"release of 3 keeps it armed", true, true, 150, 60, 1, 150, 60, 3, true, true, true, false, true, false},
      {"press outside", true, true, 99, 60, 1, 150, 60, 1, false, false, false, false, false, false},
      {"disabled", false, true, 150, 60, 1, 150, 60, 1, false, false, false, false, false, false},
      {"hidden", true, false, 150, 60, 1, 150, 60, 1, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    Clicks clicks;
    GtkButton b = make_button(&clicks);
    b.enabled = c.enabled;
    b.visible = c.visible;
    EXPECT_EQ(b.on_button_press(c.px, c.py, c.pbutton), c.press_result) << c.what;
    EXPECT_EQ(b.pressed, c.pressed_after_press) << c.what;
    EXPECT_EQ(b.focused, c.focused) << c.what;
    EXPECT_EQ(b.on_button_release(c.rx, c.ry, c.rbutton), c.release_result) << c.what;
    EXPECT_EQ(b.pressed, c.pressed_after) << c.what;
    EXPECT_EQ(clicks.count, c.clicked ? 1 : 0) << c.what;
  }
}

TEST(Button, HiddenWhileArmedReleasesWithoutActivating) {
  Clicks clicks;
  GtkButton b = make_button(&clicks);
  ASSERT_TRUE(b.on_button_press(150, 60, 1));
  b.visible = false;
  EXPECT_TRUE(b.on_button_release(150, 60, 1));
  EXPECT_FALSE(b.pressed);
  EXPECT_EQ(clicks.count, 0);
}

TEST(Button, RoundedCornerIsOutside) {
  wtest::DesignGuard guard(true);
  Clicks clicks;
  GtkButton b = make_button(&clicks);
  // radius_for(100, 30, 0) = 8: the corner pixel lies outside the quarter circle.
  EXPECT_FALSE(b.on_button_press(100, 50, 1));
  EXPECT_FALSE(b.focused);
  EXPECT_TRUE(b.on_button_press(108, 50, 1));
  wtest::set_env("QUELT_ROUNDED", "0");
  b.pressed = false;
  EXPECT_TRUE(b.on_button_press(100, 50, 1));
  wtest::set_env("QUELT_ROUNDED", nullptr);
}

TEST(Button, Keys) {
  // A key to a focused, enabled button unless the row's constructor says otherwise.
  struct Case {
    unsigned long keysym;
    bool focused = true, enabled = true, consumed = false;
  };
  auto activates = [](unsigned long k) { return Case{k, true, true, true}; };
  auto ignored = [](unsigned long k) { return Case{k}; };
  auto unfocused = [](unsigned long k) { return Case{k, false}; };
  auto disabled = [](unsigned long k) { return Case{k, true, false}; };
  const Case cases[] = {activates(XK_Return), activates(XK_space), ignored(XK_KP_Enter),
                        ignored('a'),         unfocused(XK_Return), unfocused(XK_space),
                        disabled(XK_Return)};
  for (const Case& c : cases) {
    Clicks clicks;
    GtkButton b = make_button(&clicks);
    b.focused = c.focused;
    b.enabled = c.enabled;
    EXPECT_EQ(b.on_key(c.keysym, ""), c.consumed) << std::hex << c.keysym;
    EXPECT_EQ(clicks.count, c.consumed ? 1 : 0) << std::hex << c.keysym;
    EXPECT_FALSE(b.pressed);
  }
}

TEST(Button, ResponseIsRecordedAndNeverCleared) {
  Clicks clicks;
  GtkButton b = make_button(&clicks);
  b.focused = true;
  b.on_key(XK_Return, "\r");
  EXPECT_FALSE(b.clicked);  // response 0 records nothing
  EXPECT_EQ(b.last_response, 0);
  b.response = 7;
  b.on_key(0x20, " ");
  EXPECT_TRUE(b.clicked);
  EXPECT_EQ(b.last_response, 7);
  b.response = 0;
  b.on_button_press(150, 60, 1);
  b.on_button_release(150, 60, 1);
  EXPECT_TRUE(b.clicked);
  EXPECT_EQ(b.last_response, 7);
  EXPECT_EQ(clicks.count, 3);

  GtkButton silent(nullptr, 0, 0, nullptr, nullptr, 0, 0, 10, 10);  // no callback: no crash
  silent.focused = true;
  EXPECT_TRUE(silent.on_key(XK_Return, ""));
}

}  // namespace
