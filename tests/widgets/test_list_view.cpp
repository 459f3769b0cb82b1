// TListView without a display: the demonstration listing, presses in every view style,
// arrow keys with scrolling and the icon-grid step, and ellipsizing.
#include <gtest/gtest.h>

#include "quelt/widgets/list_view.h"
#include "tests/widgets/logic_support.h"

namespace {

// 320 x 200 at (0, 0): report rows start at y 22 and are 18 high.
TListView make_list(int style, int h = 200) {
  TListView l(nullptr, 0, 0, nullptr, nullptr, 0, 0, 320, h);
  l.view_style = style;
  return l;
}

TEST(ListView, DemonstrationContent) {
  wtest::DesignGuard guard(false);
  quelt_theme_active_ref() = nullptr;
  TListView l = make_list(3);
  EXPECT_EQ(l.class_name, "TListView");
  EXPECT_EQ(l.text, "TListView");
  ASSERT_EQ(l.columns.size(), 3u);
  EXPECT_EQ(l.columns[0].title, "Name");
  EXPECT_EQ(l.columns[0].width, 130);
  EXPECT_EQ(l.columns[1].title, "Size");
  EXPECT_EQ(l.columns[1].width, 70);
  EXPECT_EQ(l.columns[2].title, "Type");
  EXPECT_EQ(l.columns[2].width, 110);
  ASSERT_EQ(l.rows.size(), 6u);
  EXPECT_EQ(l.rows[0], (std::vector<std::string>{"alpha.txt", "12 KB", "Text file"}));
  EXPECT_EQ(l.rows[3], (std::vector<std::string>{"delta.zip", "1.2 MB", "Archive"}));
  EXPECT_EQ(l.rows[5], (std::vector<std::string>{"zeta.dat", "96 KB", "Data file"}));
  EXPECT_EQ(l.bg_color, (Srgb{255, 255, 255}));
  EXPECT_EQ(l.grid_color, (Srgb{215, 215, 215}));
  EXPECT_EQ(l.disabled_color, (Srgb{140, 140, 140}));
  EXPECT_EQ(l.selection_color, (Srgb{180, 205, 240}));
  l.columns.clear();
  l.add_column("Pool", 90);
  ASSERT_EQ(l.columns.size(), 1u);
  EXPECT_EQ(l.columns[0].title, "Pool");
  EXPECT_EQ(l.columns[0].width, 90);

  quelt_theme_active_ref() = quelt_theme_find("dracula");
  TListView t = make_list(3);
  EXPECT_EQ(t.bg_color, (Srgb{0x28, 0x2a, 0x36}));
  EXPECT_EQ(t.grid_color, (Srgb{0x44, 0x47, 0x5a}));
  EXPECT_EQ(t.disabled_color, (Srgb{0x62, 0x72, 0xa4}));
}

TEST(ListView, PressByStyle) {
  wtest::DesignGuard guard(false);
  struct Case {
    const char* what;
    int style, top, x, y;
    int selected;  // -1: unchanged (stays 2)
  } cases[] = {
      {"report header", 3, 0, 50, 10, -1},
      {"report header's last row", 3, 0, 50, 19, -1},
      {"report first row", 3, 0, 50, 22, 0},
      {"report second row", 3, 0, 50, 45, 1},
      {"report scrolled", 3, 2, 50, 45, 3},
      {"report below the last row", 3, 0, 50, 150, -1},
      {"small icons", 1, 0, 50, 45, 2},
      {"small icons scrolled", 1, 1, 50, 45, 3},
      {"list", 2, 0, 50, 95, 3},
      {"list below the rows", 2, 0, 50, 190, -1},
      {"icons first", 0, 0, 10, 10, 0},
      {"icons second row", 0, 0, 90, 75, 5},
      {"icons past the rows", 0, 0, 170, 75, -1},
      {"icons beyond the last column", 0, 0, 317, 10, -1},
      {"icons ignore top", 0, 3, 10, 10, 0},
      {"an unknown style acts as the icon grid", 7, 0, 90, 75, 5},
  };
  for (const Case& c : cases) {
    TListView l = make_list(c.style);
    l.selected = 2;
    l.top = c.top;
    int selects = 0;
    l.on_select = [&] { ++selects; };
    EXPECT_TRUE(l.on_button_press(c.x, c.y, 1)) << c.what;
    EXPECT_TRUE(l.focused) << c.what;
    EXPECT_EQ(l.selected, c.selected < 0 ? 2 : c.selected) << c.what;
    EXPECT_EQ(selects, c.selected < 0 ? 0 : 1) << c.what;
  }
}

TEST(ListView, PressNotConsumed) {
  TListView l = make_list(3);
  EXPECT_FALSE(l.on_button_press(50, 45, 3));
  EXPECT_FALSE(l.on_button_press(321, 45, 1));
  l.enabled = false;
  EXPECT_FALSE(l.on_button_press(50, 45, 1));
  l.enabled = true;
  l.visible = false;
  EXPECT_FALSE(l.on_button_press(50, 45, 1));
  EXPECT_FALSE(l.focused);
  EXPECT_EQ(l.selected, 0);

  TListView empty = make_list(3);
  empty.rows.clear();
  EXPECT_TRUE(empty.on_button_press(50, 45, 1));  // focus, but no row
  EXPECT_TRUE(empty.focused);
  EXPECT_FALSE(empty.on_key(XK_Down, ""));
}

TEST(ListView, Keys) {
  struct Case {
    const char* what;
    int style, height, selected, top;
    unsigned long keysym;
    bool consumed;
    int selected_after, top_after;
  } cases[] = {
      {"Down", 3, 200, 0, 0, XK_Down, true, 1, 0},
      {"Right", 3, 200, 0, 0, XK_Right, true, 1, 0},
      {"Up at 0", 3, 200, 0, 0, XK_Up, true, 0, 0},
      {"Left", 3, 200, 3, 0, XK_Left, true, 2, 0},
      {"Down on the last row", 3, 200, 5, 0, XK_Down, true, 5, 0},
      {"Down leaves 3 visible rows", 3, 80, 2, 0, XK_Down, true, 3, 1},
      {"Up above the top", 3, 80, 3, 3, XK_Up, true, 2, 2},
      {"list style scrolls too", 2, 64, 1, 0, XK_Down, true, 2, 1},  // (64 - 4) / 30 = 2 rows
      {"icon grid Down steps by 4", 0, 200, 1, 0, XK_Down, true, 5, 0},
      {"icon grid Down stops at the end", 0, 200, 3, 0, XK_Down, true, 5, 0},
      {"icon grid Up steps by 4", 0, 200, 5, 0, XK_Up, true, 1, 0},
      {"icon grid Right steps by 1", 0, 200, 1, 0, XK_Right, true, 2, 0},
      {"icon grid keeps top", 0, 80, 5, 0, XK_Down, true, 5, 0},
      {"Home is not the list's", 3, 200, 2, 0, XK_Home, false, 2, 0},
      {"Return is not the list's", 3, 200, 2, 0, XK_Return, false, 2, 0},
  };
  for (const Case& c : cases) {
    TListView l = make_list(c.style, c.height);
    l.focused = true;
    l.selected = c.selected;
    l.top = c.top;
    int selects = 0;
    l.on_select = [&] { ++selects; };
    EXPECT_EQ(l.on_key(c.keysym, ""), c.consumed) << c.what;
    EXPECT_EQ(l.selected, c.selected_after) << c.what;
    EXPECT_EQ(l.top, c.top_after) << c.what;
    EXPECT_EQ(selects, c.consumed ? 1 : 0) << c.what;
  }
}

TEST(ListView, DownThroughVisibleRowsScrollsByOne) {
  TListView l = make_list(3, 80);  // (80 - 20 - 4) / 18 = 3 visible rows
  l.focused = true;
  ASSERT_EQ(l.visible_rows(), 3);
  for (int i = 0; i < 3; ++i) l.on_key(XK_Down, "");
  EXPECT_EQ(l.selected, 3);
  EXPECT_EQ(l.top, 1);
}

TEST(ListView, KeysNeedFocusAndEnabled) {
  TListView l = make_list(3);
  EXPECT_FALSE(l.on_key(XK_Down, ""));
  l.focused = true;
  l.enabled = false;
  EXPECT_FALSE(l.on_key(XK_Down, ""));
  EXPECT_EQ(l.selected, 0);
}

TEST(ListView, Ellipsize) {
  SStyle plain;  // 8 pixels per byte
  struct Case {
    const char* s;
    int width;
    const char* shown;
  } cases[] = {
      {"abc", 24, "abc"},   {"abcdef", 40, "abc.."}, {"abcdef", 41, "abc.."},
      {"abcdef", 16, ".."}, {"abcdef", 3, ".."},     {"", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list_ellipsize(plain, c.s, c.width), c.shown) << c.s << " " << c.width;
  }
}

}  // namespace
