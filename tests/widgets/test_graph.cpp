// XGraph without a display: the demonstration content, fmt, the derived quantities,
// zoom_at and its limits, the view-change callback, panning by drag and keys.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "quelt/widgets/graph.h"
#include "tests/widgets/logic_support.h"

namespace {

// 544 wide: with the default left margin 56 the plot is 480 pixels, 10 per item at 48 items.
XGraph make_graph() { return XGraph(nullptr, 0, 0, nullptr, nullptr, 20, 10, 544, 300); }

struct Views {
  std::vector<std::pair<double, double>> calls;
  void attach(XGraph& g) {
    g.on_view_change = [this](double first, double count) { calls.emplace_back(first, count); };
  }
};

TEST(Graph, DemonstrationContent) {
  wtest::DesignGuard guard(false);
  quelt_theme_active_ref() = nullptr;
  XGraph g = make_graph();
  EXPECT_EQ(g.class_name, "XGraph");
  EXPECT_EQ(g.text, "Graph");
  ASSERT_EQ(g.series.size(), 2u);
  EXPECT_EQ(g.item_count(), 48);

  const XGraph::Series& demo = g.series[0];
  EXPECT_EQ(demo.name, "DEMO");
  EXPECT_EQ(demo.color, (Srgb{60, 60, 60}));
  EXPECT_EQ(demo.kind, 2);
  EXPECT_EQ(demo.up_color, (Srgb{0, 150, 0}));
  EXPECT_EQ(demo.down_color, (Srgb{200, 30, 30}));
  ASSERT_EQ(demo.bars.size(), 48u);
  EXPECT_EQ(demo.bars[0].open, 100.0);
  EXPECT_EQ(demo.bars[0].close, 100.78068544572282);
  for (std::size_t i = 0; i < demo.bars.size(); ++i) {
    const XGraphBar& b = demo.bars[i];
    if (i > 0) {
      EXPECT_EQ(b.open, demo.bars[i - 1].close) << i;
    }
    EXPECT_GE(b.high, std::max(b.open, b.close)) << i;
    EXPECT_LE(b.low, std::min(b.open, b.close)) << i;
  }

  const XGraph::Series& ma = g.series[1];
  EXPECT_EQ(ma.name, "MA(5)");
  EXPECT_EQ(ma.color, (Srgb{230, 126, 34}));
  EXPECT_EQ(ma.kind, 0);
  ASSERT_EQ(ma.values.size(), 48u);
  EXPECT_EQ(ma.values[0], demo.bars[0].close);
  EXPECT_DOUBLE_EQ(ma.values[1], (demo.bars[0].close + demo.bars[1].close) / 2);
  double sum = 0;
  for (int j = 43; j <= 47; ++j) sum += demo.bars[static_cast<std::size_t>(j)].close;
  EXPECT_DOUBLE_EQ(ma.values[47], sum / 5);

  ASSERT_EQ(g.labels.size(), 48u);
  EXPECT_EQ(g.labels[0], "9:30");
  EXPECT_EQ(g.labels[1], "10:00");
  EXPECT_EQ(g.labels[2], "10:30");
  EXPECT_EQ(g.labels[29], "24:00");  // hours are not wrapped
  EXPECT_EQ(g.labels[47], "33:00");

  EXPECT_EQ(g.offset, 0);
  EXPECT_EQ(g.view_count, 0);
  EXPECT_TRUE(g.auto_scale);
  EXPECT_EQ(g.left_margin, 56);
  EXPECT_EQ(g.bottom_margin, 20);
  EXPECT_EQ(g.bg_color, (Srgb{255, 255, 255}));
  EXPECT_EQ(g.grid_color, (Srgb{225, 225, 225}));
  EXPECT_EQ(g.axis_color, (Srgb{150, 150, 150}));

  quelt_theme_active_ref() = quelt_theme_find("monokai");
  XGraph t = make_graph();
  EXPECT_EQ(t.bg_color, (Srgb{0x27, 0x28, 0x22}));
  EXPECT_EQ(t.grid_color, (Srgb{0x75, 0x71, 0x5e}));
  EXPECT_EQ(t.axis_color, (Srgb{0xa5, 0x9f, 0x85}));
}

TEST(Graph, LatestValuesOfTheDemonstration) {
  XGraph g = make_graph();
  // What the legend shows after each name at full view.
  EXPECT_EQ(XGraph::fmt(g.series[0].bars.back().close), "111.46");
  EXPECT_EQ(XGraph::fmt(g.series[1].values.back()), "112.58");
}

TEST(Graph, Fmt) {
  struct Case {
    double v;
    const char* s;
  } cases[] = {
      {1.5, "1.5"},      {2.0, "2"},
      {100.0, "100"},    {-0.001, "-0"},
      {3.14159, "3.14"}, {-2.5, "-2.5"},
      {0.0, "0"},        {0.2, "0.2"},
      {0.999, "1"},      {1234567.891, "1234567.89"},
      {10.05, "10.05"},  {-100.0, "-100"},
      {1e-9, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(XGraph::fmt(c.v), c.s) << c.v;
  EXPECT_EQ(XGraph::fmt(std::nan("")), "nan");
  const std::string negative_nan = XGraph::fmt(-std::nan(""));  // as the C library prints it
  EXPECT_TRUE(negative_nan == "-nan" || negative_nan == "nan") << negative_nan;
  EXPECT_EQ(XGraph::fmt(INFINITY), "inf");
}

TEST(Graph, ItemCountSpanAndWidth) {
  XGraph g = make_graph();
  EXPECT_EQ(g.span(), 48);
  EXPECT_EQ(g.plot_width(), 480);
  EXPECT_EQ(g.item_w(), 10);
  g.view_count = 24;
  EXPECT_EQ(g.span(), 24);
  EXPECT_EQ(g.item_w(), 20);
  g.view_count = 49;  // more than the items: all of them
  EXPECT_EQ(g.span(), 48);
  g.view_count = -1;
  EXPECT_EQ(g.span(), 48);
  g.series.clear();
  EXPECT_EQ(g.item_count(), 0);
  EXPECT_EQ(g.span(), 0);
  EXPECT_EQ(g.item_w(), 480);  // no items: the whole plot
  XGraph::Series mixed;
  mixed.kind = 1;
  mixed.values.resize(3);
  mixed.bars.resize(7);
  g.series.push_back(mixed);
  EXPECT_EQ(g.item_count(), 7);
}

TEST(Graph, ZoomAt) {
  struct Case {
    const char* what;
    int items;
    double offset, view_count, factor, anchor;
    double offset_after, view_after;
  } cases[] = {
      {"in at the centre", 48, 0, 0, 0.8, 0.5, 4.8, 38.4},
      {"in at the left edge", 48, 0, 0, 0.8, 0, 0, 38.4},
      {"in at the right edge", 48, 0, 0, 0.8, 1, 9.6, 38.4},
      {"out of the full view", 48, 0, 0, 1.25, 0, 0, 48},
      {"out past all items", 48, 10, 30, 2, 0.5, 0, 48},
      {"in below 5 items", 48, 20, 6, 0.5, 0.5, 20.5, 5},
      {"out clamps to the end", 48, 40, 8, 1.25, 1, 38, 10},
      {"three items", 3, 0, 0, 0.8, 0.5, 0, 5},
  };
  for (const Case& c : cases) {
    XGraph g = make_graph();
    g.series[0].bars.resize(static_cast<std::size_t>(c.items));
    g.series[1].values.resize(static_cast<std::size_t>(c.items));
    g.offset = c.offset;
    g.view_count = c.view_count;
    Views views;
    views.attach(g);
    g.zoom_at(c.factor, c.anchor);
    EXPECT_NEAR(g.offset, c.offset_after, 1e-12) << c.what;
    EXPECT_NEAR(g.view_count, c.view_after, 1e-12) << c.what;
    ASSERT_EQ(views.calls.size(), 1u) << c.what;
    EXPECT_EQ(views.calls[0].first, g.offset) << c.what;
    EXPECT_EQ(views.calls[0].second, g.span()) << c.what;
  }
}

TEST(Graph, RepeatedZoomStopsAtItsLimits) {
  XGraph g = make_graph();
  for (int i = 0; i < 30; ++i) g.zoom_at(0.8, 0.3);
  EXPECT_EQ(g.view_count, 5);
  EXPECT_GE(g.offset, 0);
  EXPECT_LE(g.offset, 43);
  for (int i = 0; i < 30; ++i) g.zoom_at(1.25, 0.7);
  EXPECT_EQ(g.view_count, 48);
  EXPECT_EQ(g.offset, 0);
}

TEST(Graph, ZoomWithoutItemsDoesNothing) {
  XGraph g = make_graph();
  g.series.clear();
  Views views;
  views.attach(g);
  g.zoom_at(0.8, 0.5);
  EXPECT_EQ(g.view_count, 0);
  EXPECT_EQ(g.offset, 0);
  EXPECT_TRUE(views.calls.empty());
  g.fire_view_change();
  ASSERT_EQ(views.calls.size(), 1u);
  EXPECT_EQ(views.calls[0], (std::pair<double, double>(0, 0)));
}

TEST(Graph, Press) {
  wtest::DesignGuard guard(false);
  struct Case {
    const char* what;
    int x;
    unsigned button;
    bool consumed;
    double view_after, offset_after;
    bool dragging;
  } cases[] = {
      {"wheel up at the plot's left edge", 76, 4, true, 38.4, 0, false},
      {"wheel up left of the plot", 30, 4, true, 38.4, 0, false},
      {"wheel up at the right edge", 556, 4, true, 38.4, 9.6, false},
      {"wheel up right of the plot", 563, 4, true, 38.4, 9.6, false},
      {"wheel down", 316, 5, true, 48, 0, false},
      {"button 1 starts a drag", 316, 1, true, 0, 0, true},
      {"button 3", 316, 3, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    XGraph g = make_graph();
    EXPECT_EQ(g.on_button_press(c.x, 100, c.button), c.consumed) << c.what;
    EXPECT_TRUE(g.focused) << c.what;
    EXPECT_NEAR(g.view_count, c.view_after, 1e-12) << c.what;
    EXPECT_NEAR(g.offset, c.offset_after, 1e-12) << c.what;
    EXPECT_EQ(g.dragging, c.dragging) << c.what;
  }
  XGraph g = make_graph();
  EXPECT_FALSE(g.on_button_press(10, 100, 1));  // outside
  g.enabled = false;
  EXPECT_FALSE(g.on_button_press(316, 100, 1));
  EXPECT_FALSE(g.focused);
  EXPECT_FALSE(g.dragging);
}

TEST(Graph, DragPansByItemWidths) {
  XGraph g = make_graph();
  g.view_count = 24;  // 20 pixels per item
  g.offset = 10;
  Views views;
  views.attach(g);
  ASSERT_TRUE(g.on_button_press(300, 100, 1));
  EXPECT_EQ(g.drag_x, 300);
  EXPECT_EQ(g.drag_offset, 10);
  g.on_motion(320, 120);  // right by one item width: back by one item
  EXPECT_EQ(g.offset, 9);
  EXPECT_TRUE(g.hover);
  EXPECT_EQ(g.mouse_x, 320);
  EXPECT_EQ(g.mouse_y, 120);
  ASSERT_EQ(views.calls.size(), 1u);
  EXPECT_EQ(views.calls[0], (std::pair<double, double>(9, 24)));
  g.on_motion(290, 120);  // left of the start by half an item
  EXPECT_EQ(g.offset, 10.5);
  g.on_motion(900, 120);  // far past the start
  EXPECT_EQ(g.offset, 0);
  g.on_motion(-900, 120);  // far past the end: 48 - 24
  EXPECT_EQ(g.offset, 24);
  EXPECT_FALSE(g.on_button_release(0, 0, 3));
  EXPECT_TRUE(g.on_button_release(0, 0, 1));
  EXPECT_FALSE(g.dragging);
  EXPECT_FALSE(g.on_button_release(0, 0, 1));
  g.on_motion(100, 100);  // no drag: hover only
  EXPECT_EQ(g.offset, 24);
  EXPECT_EQ(views.calls.size(), 4u);

  XGraph full = make_graph();  // the full view cannot pan
  full.on_button_press(300, 100, 1);
  full.on_motion(200, 100);
  EXPECT_EQ(full.offset, 0);
}

TEST(Graph, DragOnAPlotWithoutWidthStaysPut) {
  XGraph g(nullptr, 0, 0, nullptr, nullptr, 0, 0, 60, 100);  // 60 - 56 - 8 < 0
  g.view_count = 10;
  g.offset = 3;
  ASSERT_TRUE(g.on_button_press(30, 50, 1));
  g.on_motion(10, 50);
  EXPECT_EQ(g.offset, 3);
}

TEST(Graph, Keys) {
  struct Case {
    const char* what;
    unsigned long keysym;
    double offset, view_count;
    bool consumed;
    double offset_after, view_after;
  } cases[] = {
      {"plus", '+', 0, 0, true, 4.8, 38.4},
      {"equals", '=', 0, 0, true, 4.8, 38.4},
      {"minus", '-', 4.8, 38.4, true, 0, 48},
      {"R", 'R', 10, 20, true, 0, 48},
      {"r", 'r', 10, 20, true, 0, 48},
      {"Home", XK_Home, 10, 20, true, 0, 48},
      {"Left", XK_Left, 10, 20, true, 8, 20},
      {"Left stops at 0", XK_Left, 1, 20, true, 0, 20},
      {"Right", XK_Right, 10, 20, true, 12, 20},
      {"Right stops at the end", XK_Right, 27, 20, true, 28, 20},
      {"Right on the full view", XK_Right, 0, 0, true, 0, 0},
      {"Up is not the graph's", XK_Up, 10, 20, false, 10, 20},
      {"x is not the graph's", 'x', 10, 20, false, 10, 20},
  };
  for (const Case& c : cases) {
    XGraph g = make_graph();
    g.focused = true;
    g.offset = c.offset;
    g.view_count = c.view_count;
    Views views;
    views.attach(g);
    EXPECT_EQ(g.on_key(c.keysym, ""), c.consumed) << c.what;
    EXPECT_NEAR(g.offset, c.offset_after, 1e-12) << c.what;
    EXPECT_NEAR(g.view_count, c.view_after, 1e-12) << c.what;
    ASSERT_EQ(views.calls.size(), c.consumed ? 1u : 0u) << c.what;
    if (c.consumed) {
      EXPECT_EQ(views.calls[0].first, g.offset) << c.what;
      EXPECT_EQ(views.calls[0].second, g.span()) << c.what;
    }
  }
  XGraph g = make_graph();
  EXPECT_FALSE(g.on_key('+', "+"));  // not focused
  g.focused = true;
  g.enabled = false;
  EXPECT_FALSE(g.on_key('+', "+"));
  EXPECT_EQ(g.view_count, 0);
}

}  // namespace
