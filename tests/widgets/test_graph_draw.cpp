// XGraph on a real X server: the shell, the grid and ticks of the empty range 0 to 1, line
// series two pixels wide, candles and bar ticks in their up and down colours, series cut at
// the plot frame, thinned item labels, the legend with latest values, the read-out box near
// the right edge, the dashed crosshair, the label column limits, and no outer frame after a
// card shell.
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
  // y(v) over the fixed range 0 to 10 of make_line.
  static int y_of(double v) { return 36 + static_cast<int>(218 * ((10 - v) / 10)); }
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
  EXPECT_EQ(img.at(300, 255), bg);  // no items: no label ticks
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
  EXPECT_EQ(axis_rows, 2);         // the plot frame's top and the item axis on its bottom
  EXPECT_EQ(frame_cols, 1);        // the plot frame's left side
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
    EXPECT_EQ(img.at(132, 60), rgb(up)) << kind;   // wick from y(9) = 57 ...
    EXPECT_EQ(img.at(132, 231), rgb(up)) << kind;  // ... to y(1) = 232
    EXPECT_EQ(img.at(132, 56), bg) << kind;
    EXPECT_EQ(img.at(244, 60), rgb(down)) << kind;
    EXPECT_EQ(img.at(356, 130), rgb(up)) << kind;  // close == open counts as up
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

// Ink of colour c outside the plot rectangle (76, 36) to (412, 254), frame included.
int outside_plot(const wtest::Grab& img, uint32_t c) {
  int n = 0;
  for (int y = img.y; y < img.y + img.h; ++y) {
    for (int x = img.x; x < img.x + img.w; ++x) {
      if (x >= 76 && x <= 412 && y >= 36 && y <= 254) continue;
      n += img.at(x, y) == c;
    }
  }
  return n;
}

// Zoomed in, the items at the ends of the window sit up to half an item beyond the plot;
// values outside a fixed range lie above or below it. Lines, wicks, ticks and bodies are cut
// at the plot frame and keep their pixels inside it; the GC clips nothing afterwards.
TEST_F(GraphDrawShapes, SeriesClippedToThePlot) {
  add_style(false);
  const uint32_t up = rgb(Srgb{0, 150, 0}), down = rgb(Srgb{200, 30, 30});
  // Up bars but for a down bar 6; bar 2 reaches from 12 down to -2, past both range ends.
  std::vector<XGraphBar> bars(10, XGraphBar{5, 8, 4, 7});
  bars[2] = {5, 12, -2, 6};
  bars[6] = {7, 8, 4, 5};
  struct Area {
    int x, y, w, h;
  };
  struct Case {
    const char* what;
    int kind;
    double offset, view_count;
    std::vector<double> values;
    std::vector<Area> inked;  // areas inside the plot that show the series up to the frame
  } cases[] = {
      // Items 2 to 7 at x 96 .. 432 (67.2 pixels each): the last segment runs right.
      {"line right", XGraph::kLine, 2.2, 5, std::vector<double>(10, 5), {{411, 140, 1, 10}}},
      // Items 2 to 7 at x 56 .. 391: the first segment starts left of the plot.
      {"line left", XGraph::kLine, 2.8, 5, std::vector<double>(10, 5), {{77, 140, 1, 10}}},
      // Over the range 0 to 10, 14 lies above the plot and -4 below it.
      {"line out of range",
       XGraph::kLine,
       0,
       0,
       {5, 14, 5, -4, 5, 5, 5, 5, 5, 5},
       {{77, 37, 335, 1}, {77, 253, 335, 1}}},
      // Items 2 to 7 at x 82 .. 418: bar 2's wick runs past the top and the bottom, bar 7's
      // open tick (395 to 418) and body (398 to 437) past the right side, bar 2's body
      // (62 to 101) past the left.
      {"bar ticks",
       XGraph::kBarTicks,
       2.4,
       5,
       {},
       {{82, 37, 1, 1}, {82, 253, 1, 1}, {411, 145, 1, 1}}},
      {"candles",
       XGraph::kCandles,
       2.4,
       5,
       {},
       {{82, 37, 1, 1}, {82, 253, 1, 1}, {411, 120, 1, 1}, {77, 130, 1, 1}}},
  };
  for (const Case& c : cases) {
    clear();
    XGraph* g = make_line(c.values);
    g->series[0].kind = c.kind;
    if (c.kind != XGraph::kLine) g->series[0].bars = bars;
    g->offset = c.offset;
    g->view_count = c.view_count;
    g->draw();
    const wtest::Grab img = grab(0, 0, kWidth, kHeight);
    for (uint32_t colour : {line, up, down}) EXPECT_EQ(outside_plot(img, colour), 0) << c.what;
    for (const Area& a : c.inked) {
      EXPECT_GT(count(a.x, a.y, a.w, a.h, c.kind == XGraph::kLine ? line : up), 0)
          << c.what << " at " << a.x << "," << a.y;
    }
    // Nothing of the clip is left in the shared GC.
    XSetForeground(display, gc, 0x123456);
    XFillRectangle(display, window, gc, 600, 400, 10, 10);
    EXPECT_EQ(count(600, 400, 10, 10, 0x123456), 100) << c.what;
  }
}

// With a fixed range a value far outside maps past the 16-bit coordinates X carries: the
// wick still runs from the bar's other end to the plot's edge on that side.
TEST_F(GraphDrawShapes, ExtremeValueInAFixedRange) {
  add_style(false);
  const uint32_t up = rgb(Srgb{0, 150, 0});
  struct Case {
    XGraphBar bar;
    int from, to;  // rows of the wick at x 244 inside the plot
  } cases[] = {
      {{5, 6, -1e9, 5}, y_of(6), 253},  // y(low) = 36 + 32767 before the clamp
      {{5, 1e9, 4, 5}, 37, y_of(4) - 1},
      {{5, 6, -HUGE_VAL, 5}, y_of(6), 253},
  };
  for (int kind : {XGraph::kBarTicks, XGraph::kCandles}) {
    for (const Case& c : cases) {
      clear();
      XGraph* g = make_line({});
      g->series[0].kind = kind;
      g->series[0].bars = {c.bar};
      g->draw();
      const wtest::Grab img = grab(0, 0, kWidth, kHeight);
      int wick = 0, beyond = 0;
      for (int y = 37; y <= 253; ++y) {
        const bool on = img.at(244, y) == up;
        if (y >= c.from && y <= c.to)
          wick += on;
        else if (y != c.to + 1)
          beyond += on;  // the end pixel at y(low) is the platform's
      }
      EXPECT_EQ(wick, c.to - c.from + 1) << kind << " " << c.from;
      EXPECT_EQ(beyond, 0) << kind << " " << c.from;
      EXPECT_EQ(outside_plot(img, up), 0) << kind << " " << c.from;
    }
  }
}

// Labels but no items: whatever the offset, the item axis has no label ticks.
TEST_F(GraphDrawShapes, NoItemsNoLabelTicks) {
  add_style(false);
  for (double offset : {0.0, 0.5, 2.5}) {
    clear();
    XGraph* g = make();
    g->series.clear();
    g->labels = {"a", "b", "c"};
    g->offset = offset;
    g->draw();
    EXPECT_EQ(count(0, 255, 440, 5, axis), 0) << offset;
    EXPECT_EQ(pixel_at(300, 254), axis) << offset;
  }
}

TEST_F(GraphDrawShapes, ItemLabelTicksThinnedByPlotWidth) {
  add_style(false);
  struct Case {
    int plot_w;
    std::vector<int> ticks;  // x of the label ticks
  } cases[] = {
      {179, {76 + 8}},                       // step ceil(10 / 1): only item 0
      {180, {76 + 9, 76 + 99}},              // step ceil(10 / 2): items 0 and 5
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
  // Over one unit the line zigzags between the plot's bottom and top; over the empty range
  // every value maps to the top edge, where the plot frame covers the line.
  const int swatch = 18 * 2;
  for (double second : {std::nextafter(1e8, 2e8), 1e8}) {
    clear();
    XGraph* g = make_line({1e8, second, 1e8});
    g->auto_scale = true;
    g->draw();
    if (second != 1e8)
      EXPECT_GT(count(0, 0, 440, 300, line), 10 * swatch);
    else
      EXPECT_EQ(count(0, 0, 440, 300, line), swatch);
    const int plot_right = 20 + 400 - 8;  // PX + PW, whatever the label column
    const int px = 20 + g->left_margin;
    EXPECT_EQ(count(px, 36, plot_right - px + 1, 1, axis), plot_right - px + 1) << second;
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
