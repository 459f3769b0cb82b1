// XGraph on a real X server: the shell, the grid and ticks of the empty range 0 to 1, line
// series two pixels wide, candles and bar ticks in their up and down colours, thinned item
// labels, the legend with latest values, the read-out box near the right edge, the dashed
// crosshair, the label column limits, and no outer frame after a card shell.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quelt/widgets/graph.h"
#include "quelt/xf/design.h"
#include "tests/widgets/draw_support.h"
#include "tests/widgets/logic_support.h"

namespace {

using wtest::rgb;

// A 400 x 250 graph at (20, 30). With the default margins: PX 76, PW 336, PY 36, PH 218.
class GraphDraw : public wtest::DrawTest {
 protected:
  XGraph* make(int w = 400, int h = 250) {
    graph = std::make_unique<XGraph>(display, screen, window, gc, styles, 20, 30, w, h);
    graph->bg_color = kGraphBg;
    graph->grid_color = kGrid;
    graph->axis_color = kAxis;
    return graph.get();
  }
  // One line series of the given values over a fixed range 0 to 10.
  XGraph* make_line(std::vector<double> values, int w = 400) {
    XGraph* g = make(w);
    g->series.clear();
    g->labels.clear();
    XGraph::Series s;
    s.name = "L";
    s.color = kLine;
    s.values = std::move(values);
    g->series.push_back(s);
    g->auto_scale = false;
    g->y_min = 0;
    g->y_max = 10;
    return g;
  }
  static constexpr Srgb kGraphBg{252, 250, 240};
  static constexpr Srgb kGrid{170, 220, 170};
  static constexpr Srgb kAxis{120, 60, 160};
  static constexpr Srgb kLine{0, 90, 220};
  const uint32_t bg = rgb(kGraphBg), grid = rgb(kGrid), axis = rgb(kAxis), line = rgb(kLine);
  std::unique_ptr<XGraph> graph;
};

class GraphDrawShapes : public GraphDraw {};
class GraphDrawText : public GraphDraw {};

TEST_F(GraphDrawShapes, EmptyGraphGridZeroToOne) {
  add_style(false);
  XGraph* g = make();
  g->series.clear();
  g->draw();
  EXPECT_EQ(g->left_margin, 56);
  const wtest::Grab img = grab(0, 0, 440, 300);
  EXPECT_EQ(img.at(300, 100), bg);
  // Ticks 0, 0.2 .. 1 at y 36 + trunc(218 x (1 - t)): the inner four are grid lines, 0 and
  // 1 lie under the axis and the plot frame.
  for (int y : {210, 166, 123, 79}) {
    EXPECT_EQ(img.at(77, y), grid) << y;
    EXPECT_EQ(img.at(300, y), grid) << y;
    EXPECT_EQ(img.at(411, y), grid) << y;
    EXPECT_EQ(img.at(300, y - 1), bg) << y;
    EXPECT_EQ(img.at(300, y + 1), bg) << y;
  }
  int grid_rows = 0;
  for (int y = 30; y < 280; ++y) grid_rows += img.at(300, y) == grid;
  EXPECT_EQ(grid_rows, 4);
  EXPECT_EQ(img.at(300, 254), axis);  // the item axis
  EXPECT_EQ(img.at(300, 36), axis);   // the plot frame
  EXPECT_EQ(img.at(76, 150), axis);
  EXPECT_EQ(img.at(412, 150), axis);
  EXPECT_EQ(img.at(300, 255), bg);    // no items: no label ticks
  // The outer frame covers x1..x2 and y1..y2; nothing else is drawn (no legend).
  EXPECT_EQ(img.at(20, 150), rgb(style_border));
  EXPECT_EQ(img.at(420, 150), rgb(style_border));
  EXPECT_EQ(img.at(200, 280), rgb(style_border));
  EXPECT_EQ(img.at(421, 150), kBack);
  EXPECT_EQ(img.count(bg) + img.count(grid) + img.count(axis) + img.count(rgb(style_border)) +
                img.count(kBack),
            440 * 300);
}

// In the application's frame a focused entry is drawn before the graph (on the next frame)
// and leaves the shared GC 2 pixels wide: the grid, the axis and the frames stay 1 wide.
TEST_F(GraphDrawShapes, GridOnePixelWideAfterAFocusedEntry) {
  add_style(false);
  draw_focused_entry(500, 400);
  XGraph* g = make();
  g->series.clear();
  g->draw();
  const wtest::Grab img = grab(0, 0, 440, 300);
  int grid_rows = 0, axis_rows = 0, frame_cols = 0;
  for (int y = 30; y < 280; ++y) {
    grid_rows += img.at(300, y) == grid;
    axis_rows += img.at(300, y) == axis;
  }
  for (int x = 60; x < 100; ++x) frame_cols += img.at(x, 150) == axis;
  EXPECT_EQ(grid_rows, 4);
  EXPECT_EQ(axis_rows, 2);   // the plot frame's top and the item axis on its bottom
  EXPECT_EQ(frame_cols, 1);  // the plot frame's left side
  EXPECT_EQ(img.at(21, 150), bg);  // the outer frame, 1 wide
  EXPECT_EQ(img.at(19, 150), kBack);
}

TEST_F(GraphDrawShapes, LineSeriesTwoPixelsWideAndItsLegendSwatch) {
  add_style(false);
  XGraph* g = make_line({5, 5, 5, 5});
  g->draw();
  // y(5) = 36 + trunc(218 x 0.5) = 145: a 2-wide line covers rows 144 and 145.
  for (int x : {150, 250, 350}) {
    EXPECT_EQ(pixel_at(x, 143), bg) << x;
    EXPECT_EQ(pixel_at(x, 144), line) << x;
    EXPECT_EQ(pixel_at(x, 145), line) << x;
    EXPECT_EQ(pixel_at(x, 146), bg) << x;
  }
  // The legend swatch: x 84 to 102 at y1 + 22 - 4, also 2 wide (the Win32 layer adds the
  // end pixel that the X server leaves out).
  EXPECT_EQ(count(84, 47, 18, 2, line), 18 * 2);
  EXPECT_EQ(count(76, 40, 40, 12, line), count(82, 45, 23, 6, line));
  EXPECT_LE(count(76, 40, 40, 12, line), 18 * 2 + 2);

  // One value: no line, but still the swatch in the legend. The GC ends solid and 1 wide.
  clear();
  g = make_line({5});
  g->draw();
  EXPECT_EQ(count(84, 47, 18, 2, line), 18 * 2);
  EXPECT_EQ(count(0, 0, 440, 300, line), count(82, 45, 23, 6, line));
  XGCValues v;
  XGetGCValues(display, gc, GCLineWidth | GCLineStyle, &v);
  EXPECT_EQ(v.line_width, 1);
  EXPECT_EQ(v.line_style, LineSolid);
}

TEST_F(GraphDrawShapes, CandlesAndBarTicks) {
  add_style(false);
  const Srgb up{0, 150, 0}, down{200, 30, 30};
  for (int kind : {2, 1}) {
    clear();
    XGraph* g = make_line({});
    g->series[0].kind = kind;
    g->series[0].bars = {{2, 9, 1, 8}, {8, 9, 1, 2}, {5, 6, 4, 5}};
    g->draw();
    // Items at x 132, 244, 356 (112 pixels each); y(v) = 36 + trunc(218 x (10 - v) / 10).
    const wtest::Grab img = grab(0, 0, 440, 300);
    EXPECT_EQ(img.at(132, 60), rgb(up)) << kind;     // wick from y(9) = 57 ...
    EXPECT_EQ(img.at(132, 231), rgb(up)) << kind;    // ... to y(1) = 232
    EXPECT_EQ(img.at(132, 56), bg) << kind;
    EXPECT_EQ(img.at(244, 60), rgb(down)) << kind;
    EXPECT_EQ(img.at(356, 130), rgb(up)) << kind;    // close == open counts as up
    if (kind == 2) {
      // Bodies 67 wide from x - 33; bar 0 from y(8) = 79 to y(2) = 210.
      EXPECT_EQ(img.at(99, 150), rgb(up));
      EXPECT_EQ(img.at(165, 150), rgb(up));
      EXPECT_EQ(img.at(98, 150), bg);
      EXPECT_EQ(img.at(166, 150), bg);
      EXPECT_EQ(img.at(120, 79), rgb(up));
      EXPECT_EQ(img.at(120, 209), rgb(up));
      EXPECT_EQ(img.at(244 - 33, 150), rgb(down));
      // The equal bar: a body 1 pixel high at y(5) = 145.
      EXPECT_EQ(img.at(330, 145), rgb(up));
      EXPECT_EQ(img.at(330, 144), bg);
      EXPECT_EQ(img.at(330, 146), bg);
    } else {
      // Ticks 39 long: open to the left at y(open), close to the right at y(close).
      EXPECT_EQ(img.at(112, 210), rgb(up));
      EXPECT_EQ(img.at(152, 210), grid);  // no open tick on the right
      EXPECT_EQ(img.at(152, 79), rgb(up));
      EXPECT_EQ(img.at(112, 79), grid);
      EXPECT_EQ(img.at(224, 79), rgb(down));
      EXPECT_EQ(img.at(264, 210), rgb(down));
      EXPECT_EQ(img.at(120, 150), bg);  // no body
    }
  }
}

TEST_F(GraphDrawShapes, ItemLabelTicksThinnedByPlotWidth) {
  add_style(false);
  struct Case {
    int plot_w;
    std::vector<int> ticks;  // x of the label ticks
  } cases[] = {
      {179, {76 + 8}},            // step ceil(10 / 1): only item 0
      {180, {76 + 9, 76 + 99}},   // step ceil(10 / 2): items 0 and 5
      {270, {76 + 13, 76 + 121, 76 + 229}},  // step ceil(10 / 3) = 4: items 0, 4, 8
  };
  for (const Case& c : cases) {
    clear();
    XGraph* g = make_line({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, c.plot_w + 64);
    for (int i = 0; i < 10; ++i) g->labels.push_back("x" + std::to_string(i));
    g->draw();
    ASSERT_EQ(g->left_margin, 56);
    // Label ticks run 4 pixels down from the axis at y 254; without a font they stay in the
    // axis colour.
    const wtest::Grab row = grab(0, 256, 440, 1);
    std::vector<int> found;
    for (int x = 0; x < 440; ++x) {
      if (row.at(x, 256) == axis) found.push_back(x);
    }
    EXPECT_EQ(found, c.ticks) << c.plot_w;
  }
}

TEST_F(GraphDrawShapes, ReadOutBoxNearTheRightEdgeAndDashedCrosshair) {
  add_style(false);
  XGraph* g = make_line({5, 5, 5, 5});
  g->labels = {"a", "b", "c", "d"};
  g->on_motion(407, 100);
  g->draw();
  // Text "d  v=7.06  L 5": 14 bytes, 112 pixels without a font. The box is 120 x 16 at
  // (412 - 112 - 10, 42), so it ends 2 pixels inside the plot's right edge.
  const wtest::Grab img = grab(0, 0, 440, 300);
  EXPECT_EQ(img.at(290, 50), axis);
  EXPECT_EQ(img.at(410, 50), axis);
  EXPECT_EQ(img.at(411, 50), bg);
  EXPECT_EQ(img.at(289, 50), bg);
  EXPECT_EQ(img.at(350, 42), axis);
  EXPECT_EQ(img.at(350, 58), axis);
  EXPECT_EQ(img.at(350, 50), bg);
  // The crosshair: dashed lines through the pointer in the axis colour (the dash lengths
  // are the platform's: 4 on, 4 off on the X server, GDI's own under Win32).
  auto dashed = [&](int x0, int y0, int dx, int dy, int n) {
    int on = 0, runs = 0;
    bool prev = false;
    for (int k = 0; k < n; ++k) {
      const bool a = img.at(x0 + k * dx, y0 + k * dy) == axis;
      on += a;
      runs += a && !prev;
      prev = a;
    }
    EXPECT_GE(on, n / 4);
    EXPECT_LE(on, n * 17 / 20);
    EXPECT_GE(runs, 6);
  };
  dashed(407, 60, 0, 1, 190);
  dashed(80, 100, 1, 0, 200);
  XGCValues v;
  XGetGCValues(display, gc, GCLineStyle, &v);
  EXPECT_EQ(v.line_style, LineSolid);

  // Outside the plot: no read-out.
  clear();
  g->on_motion(50, 100);
  g->draw();
  EXPECT_EQ(pixel_at(350, 42), bg);
  EXPECT_EQ(pixel_at(62, 100), bg);
}

TEST_F(GraphDrawShapes, LabelColumnCutToAThird) {
  add_style(false);
  struct Case {
    int w, margin;
  } cases[] = {{400, 94}, {240, 80}, {150, 56}};
  for (const Case& c : cases) {
    XGraph* g = make_line({1}, c.w);
    g->y_max = 1e9;  // widest tick "1000000000": 80 pixels + 14
    g->draw();
    EXPECT_EQ(g->left_margin, c.margin) << c.w;
  }
}

TEST_F(GraphDrawShapes, TinyRangeOfLargeValuesStillDraws) {
  add_style(false);
  // Next to 1e8 the padding of 1e-9 vanishes: a range of one unit in the last place gives a
  // grid step too small to advance a tick, and an empty range gives none. Drawing must end.
  for (double second : {std::nextafter(1e8, 2e8), 1e8}) {
    clear();
    XGraph* g = make_line({1e8, second, 1e8});
    g->auto_scale = true;
    g->draw();
    EXPECT_GT(count(0, 0, 440, 300, line), 36);
  }
}

TEST_F(GraphDrawShapes, ThemedShellHasNoOuterFrame) {
  use_theme("github-light");
  add_style(false);
  XGraph* g = make();
  g->series.clear();
  g->draw();
  // The shell is a card of the polished background colour; its edge is the card's border
  // band, not a frame in the style's border colour.
  EXPECT_EQ(pixel_at(300, 100), wtest::card_row(kGraphBg, 70, 250));
  EXPECT_NE(pixel_at(20, 150), rgb(style_border));
  EXPECT_NE(pixel_at(420, 150), rgb(style_border));
  EXPECT_NE(pixel_at(200, 280), rgb(style_border));
  EXPECT_EQ(pixel_at(300, 166), grid);
  EXPECT_EQ(pixel_at(300, 254), axis);

  // A white panel colour takes the style's background instead.
  clear(rgb(wtest::srgb(theme->bg)));
  g->bg_color = {255, 255, 255};
  g->draw();
  EXPECT_EQ(pixel_at(300, 100), wtest::card_row(style_bg, 70, 250));

  // With rounded styling switched off by the environment the frame is back.
  clear();
  wtest::set_env("QUELT_ROUNDED", "off");
  g->draw();
  wtest::set_env("QUELT_ROUNDED", nullptr);
  EXPECT_EQ(pixel_at(20, 150), rgb(style_border));
  EXPECT_EQ(pixel_at(300, 100), rgb(Srgb{255, 255, 255}));
}

TEST_F(GraphDrawText, ValueLabelsLegendAndReadOut) {
  add_style(true);
  const uint32_t fg = rgb(style_fg);
  XGraph* g = make();
  g->series.clear();
  g->draw();
  // Value labels end 6 pixels left of the plot, baseline y(t) + 4.
  EXPECT_TRUE(text_at(76 - 6 - 21, 210 + 4, "0.2", fg));
  EXPECT_TRUE(text_at(76 - 6 - 7, 254 + 4, "0", fg));
  EXPECT_TRUE(text_at(76 - 6 - 21, 123 + 4, "0.6", fg));

  // The demonstration content at full view: legend with each series' latest value.
  clear();
  g = make();
  g->draw();
  const int px = 20 + g->left_margin;
  EXPECT_TRUE(text_at(px + 32, 30 + 22, "DEMO 111.46", fg));
  EXPECT_TRUE(text_at(px + 32, 30 + 38, "MA(5) 112.58", fg));

  // Item labels centred under their ticks, thinned to every ceil(48 / (PW / 90)) items.
  const int pw = 400 - g->left_margin - 8;
  const int step = (48 + pw / 90 - 1) / (pw / 90);
  const double iw = pw / 48.0;
  for (int i = 0; i < 48; i += step) {
    const int x = px + static_cast<int>((i + 0.5) * iw);
    const std::string& label = g->labels[static_cast<std::size_t>(i)];
    const int w = 7 * static_cast<int>(label.size());
    EXPECT_TRUE(text_at(x - w / 2, 36 + 218 + 16, label, fg, false)) << label;
  }
  EXPECT_FALSE(text_at(px + static_cast<int>(1.5 * iw) - 14, 36 + 218 + 16, "10:00", fg, false));

  // The read-out of a line series: label, value under the pointer, the series' item.
  clear();
  g = make_line({5, 5, 5, 5});
  g->labels = {"a", "b", "c", "d"};
  g->on_motion(100, 100);
  g->draw();
  const std::string text = "a  v=7.06  L 5";
  EXPECT_TRUE(text_at(112 + 4, 30 + 24, text, fg, false));
  // Bars read out O, H, L and C.
  clear();
  g->series[0].kind = 2;
  g->series[0].bars = {{2, 9, 1, 8}};
  g->series[0].values.clear();
  g->on_motion(100, 100);
  g->draw();
  EXPECT_TRUE(text_at(112 + 4, 30 + 24, "a  v=7.06  O 2 H 9 L 1 C 8", fg, false));
}

}  // namespace
