// TListView on a real X server: background and outline, the report's header boxes, selected
// row fill and grid lines, cells ending in ".." and a column too narrow for any text, and
// the small-icon, list and icon-grid styles; plain and with a theme.
#include <gtest/gtest.h>

#include "quelt/widgets/list_view.h"
#include "tests/widgets/draw_support.h"

namespace {

using wtest::rgb;

// A 320 x 200 list view at (30, 40); x2 = 350, y2 = 240. Report rows start at y 62.
class ListViewDraw : public wtest::DrawTest {
 protected:
  TListView* make(int style, int h = 200) {
    list = std::make_unique<TListView>(display, screen, window, gc, styles, 30, 40, 320, h);
    list->view_style = style;
    list->bg_color = kListBg;
    list->grid_color = kGrid;
    return list.get();
  }
  static constexpr Srgb kListBg{250, 250, 245};
  static constexpr Srgb kGrid{200, 120, 40};
  const uint32_t bg = rgb(kListBg), grid = rgb(kGrid), sel = rgb(Srgb{180, 205, 240});
  std::unique_ptr<TListView> list;
};

class ListViewDrawShapes : public ListViewDraw {};
class ListViewDrawText : public ListViewDraw {};

TEST_F(ListViewDrawShapes, Report) {
  add_style(false);
  TListView* l = make(3);
  l->selected = 1;
  l->draw();
  const wtest::Grab g = grab(0, 0, 400, 300);
  const uint32_t border = rgb(style_border), box = rgb(style_bg);
  // Background and the outline at (x1, y1) of w - 1 by h - 1.
  EXPECT_EQ(g.at(200, 200), bg);
  EXPECT_EQ(g.at(30, 150), border);
  EXPECT_EQ(g.at(349, 150), border);
  EXPECT_EQ(g.at(200, 239), border);
  EXPECT_EQ(g.at(350, 150), kBack);
  // Header boxes: columns at x 32, 162, 232, from y 41 to 60, filled and outlined.
  EXPECT_EQ(g.at(100, 50), box);
  EXPECT_EQ(g.at(200, 50), box);
  EXPECT_EQ(g.at(300, 50), box);
  for (int x : {32, 162, 232, 342}) EXPECT_EQ(g.at(x, 50), border) << x;
  EXPECT_EQ(g.at(100, 41), border);
  EXPECT_EQ(g.at(100, 60), border);
  // The selected row (rows 80..97) covers the first row's grid line; the others remain.
  EXPECT_EQ(g.at(200, 79), bg);
  EXPECT_EQ(g.at(200, 80), sel);
  EXPECT_EQ(g.at(32, 97), sel);
  EXPECT_EQ(g.at(347, 97), sel);
  EXPECT_EQ(g.at(31, 85), bg);
  EXPECT_EQ(g.at(348, 85), bg);
  // Grid lines from x1 + 2 to x2 - 2: the X server leaves out the end point of a line one
  // pixel wide, the Win32 layer draws it, so x 348 may go either way.
  int on_lines = 0;
  for (int y : {98, 116, 134, 152, 170}) {
    const int n = grab(32, y, 317, 1).count(grid);
    on_lines += n;
    EXPECT_GE(n, 316) << y;
    EXPECT_EQ(g.at(31, y), bg) << y;
    EXPECT_EQ(g.at(349, y), border) << y;
  }
  EXPECT_EQ(g.count(grid), on_lines);  // and nowhere else
  EXPECT_EQ(g.count(sel), 316 * 18);

  // Three visible rows from row 2: lines at 80, 98, 116 only; row 3 selected is the second.
  clear();
  l = make(3, 80);
  l->top = 2;
  l->selected = 3;
  l->draw();
  // Lines at 98 and 116 only: the selected row covers the one at 80.
  EXPECT_EQ(count(0, 0, 400, 300, grid),
            count(32, 98, 317, 1, grid) + count(32, 116, 317, 1, grid));
  EXPECT_GE(count(32, 116, 317, 1, grid), 316);
  EXPECT_EQ(pixel_at(200, 85), sel);
  EXPECT_EQ(pixel_at(200, 116), grid);
  EXPECT_EQ(pixel_at(200, 134), kBack);
}

TEST_F(ListViewDrawShapes, SmallIconListAndIconGrid) {
  add_style(false);
  const uint32_t border = rgb(style_border), box = rgb(style_bg);
  struct Case {
    int style, row_h, box, offset;
  } cases[] = {{1, 20, 14, 3}, {2, 30, 22, 4}};
  for (const Case& c : cases) {
    clear();
    TListView* l = make(c.style);
    l->selected = 2;
    l->draw();
    const int rt = 40 + 2 + 2 * c.row_h;
    EXPECT_EQ(pixel_at(200, rt), sel) << c.style;
    EXPECT_EQ(pixel_at(200, rt + c.row_h - 1), sel) << c.style;
    EXPECT_EQ(pixel_at(200, rt - 1), bg) << c.style;
    EXPECT_EQ(pixel_at(200, rt + c.row_h), bg) << c.style;
    // The selected row's fill, less its box (outline included) drawn over it.
    EXPECT_EQ(count(0, 0, 400, 300, sel), 316 * c.row_h - (c.box + 1) * (c.box + 1)) << c.style;
    EXPECT_EQ(count(0, 0, 400, 300, box), 6 * (c.box - 1) * (c.box - 1)) << c.style;
    for (int k = 0; k < 6; ++k) {
      const int t = 42 + k * c.row_h + c.offset;
      EXPECT_EQ(pixel_at(36, t + c.box / 2), border) << c.style << " " << k;
      EXPECT_EQ(pixel_at(36 + c.box, t + c.box / 2), border) << c.style << " " << k;
      EXPECT_EQ(pixel_at(37 + c.box / 2, t + c.box / 2), box) << c.style << " " << k;
    }
  }

  clear();
  TListView* l = make(0);
  l->selected = 5;
  l->draw();
  // Four icon columns; cell 5 is at (112, 110), its 74 x 62 fill behind a 34 x 34 box.
  EXPECT_EQ(pixel_at(112, 110), sel);
  EXPECT_EQ(pixel_at(185, 171), sel);
  EXPECT_EQ(pixel_at(186, 171), bg);
  EXPECT_EQ(pixel_at(150, 130), box);
  EXPECT_EQ(pixel_at(132, 130), border);
  EXPECT_EQ(pixel_at(166, 130), border);
  int boxes = 0;
  for (int i = 0; i < 8; ++i)
    boxes += pixel_at(30 + (i % 4) * 78 + 4 + 37, 40 + (i / 4) * 66 + 24) == box;
  EXPECT_EQ(boxes, 6);

  // A height of 100 fits one row of cells: the second row is not drawn.
  clear();
  l = make(0, 100);
  l->draw();
  EXPECT_EQ(pixel_at(30 + 4 + 37, 44 + 20), box);
  EXPECT_EQ(pixel_at(30 + 4 + 37, 110 + 20), bg);
  EXPECT_EQ(count(0, 100, 400, 200, box), 0);
}

TEST_F(ListViewDrawShapes, ThemedHeaderCards) {
  use_theme("nord");
  add_style(false);
  TListView* l = make(3);
  l->selected = 2;
  l->draw();
  // The header boxes are cards of the polished style colour (19 high), away from the
  // neighbour's shadow.
  for (int y : {3, 9, 15}) EXPECT_EQ(pixel_at(60, 41 + y), wtest::card_row(style_bg, y, 19)) << y;
  EXPECT_EQ(pixel_at(300, 50), wtest::card_row(style_bg, 9, 19));
  // Rows are plain on top of it.
  EXPECT_EQ(pixel_at(200, 100), sel);
  EXPECT_EQ(pixel_at(200, 116), grid);
  EXPECT_EQ(pixel_at(200, 152), grid);
  EXPECT_EQ(pixel_at(200, 200), bg);
  EXPECT_EQ(pixel_at(30, 200), rgb(style_border));
}

TEST_F(ListViewDrawText, ReportCells) {
  add_style(true);
  const uint32_t fg = rgb(style_fg);
  TListView* l = make(3);
  l->columns.clear();
  l->add_column("Name", 130);
  l->add_column("Tiny", 15);
  l->add_column("Type", 50);
  l->selected = 9;  // nothing selected
  l->draw();
  // Titles at left + 5, baseline y1 + 1 + (20 + 12 - 2 - 1) / 2; "Tiny" is not clipped.
  EXPECT_TRUE(text_at(37, 55, "Name", fg));
  // "Tiny" is drawn too; its overflow is covered by the next header box.
  EXPECT_GT(count(163, 42, 14, 18, fg), 10);
  EXPECT_TRUE(text_at(182, 55, "Type", fg));
  // Cells: baseline row top + 14. "Text file" (63 pixels) in 42 ends in "..".
  EXPECT_TRUE(text_at(37, 62 + 14, "alpha.txt", fg));
  EXPECT_TRUE(text_at(182, 62 + 14, "Text..", fg));
  EXPECT_TRUE(text_at(182, 62 + 18 + 14, "PNG ..", fg));
  EXPECT_TRUE(text_at(37, 62 + 5 * 18 + 14, "zeta.dat", fg));
  // The 15-pixel column shows nothing below its header.
  EXPECT_EQ(count(162, 62, 15, 150, fg), 0);
  EXPECT_GT(count(32, 62, 130, 150, fg), 0);

  clear();
  l->enabled = false;
  l->draw();
  EXPECT_TRUE(text_at(37, 62 + 14, "alpha.txt", rgb(Srgb{140, 140, 140})));
  EXPECT_EQ(count(0, 0, 400, 300, fg), 0);
}

TEST_F(ListViewDrawText, IconAndListLabels) {
  add_style(true);
  const uint32_t fg = rgb(style_fg);
  TListView* l = make(0);
  l->rows[4][0] = "averyverylongname";
  l->draw();
  // Centred under the box: x = left + floor((74 - width) / 2), baseline top + 40 + 16.
  EXPECT_TRUE(text_at(34 + (74 - 63) / 2, 44 + 56, "alpha.txt", fg));
  EXPECT_TRUE(text_at(34 + 78 * 3 + (74 - 63) / 2, 44 + 56, "delta.zip", fg));
  EXPECT_TRUE(text_at(34 + (74 - 63) / 2, 110 + 56, "averyve..", fg));  // ellipsized to 68
  EXPECT_TRUE(text_at(34 + 78 + (74 - 56) / 2, 110 + 56, "zeta.dat", fg));

  for (int style : {1, 2}) {
    clear();
    l = make(style);
    l->draw();
    const int rh = style == 1 ? 20 : 30, bx = style == 1 ? 14 : 22;
    // x = x1 + box + 12, baseline row top + (R + 12 - 2) / 2.
    EXPECT_TRUE(text_at(30 + bx + 12, 42 + (rh + 10) / 2, "alpha.txt", fg)) << style;
    EXPECT_TRUE(text_at(30 + bx + 12, 42 + 5 * rh + (rh + 10) / 2, "zeta.dat", fg)) << style;
  }
}

}  // namespace
