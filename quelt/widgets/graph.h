// XGraph: a chart of line and open/high/low/close series over one shared item axis, with
// item labels, a zoomable and pannable window of visible items, an automatic or fixed
// value range, a legend and a hover read-out. Drawing lives in graph_draw.cpp.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "quelt/widgets/widget.h"

struct XGraphBar {
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
};

class XGraph : public QueltWidgetHead {
 public:
  // Values of Series::kind. A line draws `values`; the others draw `bars`, and any value
  // other than these three draws candles too.
  static constexpr int kLine = 0;
  static constexpr int kBarTicks = 1;
  static constexpr int kCandles = 2;

  struct Series {
    std::string name;
    Srgb color{0, 100, 200};
    int kind = kLine;
    std::vector<double> values;
    std::vector<XGraphBar> bars;
    Srgb up_color{0, 150, 0};      // close >= open
    Srgb down_color{200, 30, 30};  // close < open
  };

  std::vector<Series> series;
  std::vector<std::string> labels;  // text of item i
  double offset = 0;                // first visible item, fractional
  double view_count = 0;            // visible items; 0 or less means all
  bool auto_scale = true;
  double y_min = 0;
  double y_max = 1;
  int min_left_margin = 56;
  int left_margin = 56;  // recomputed by every draw
  int bottom_margin = 20;
  bool dragging = false;
  int drag_x = 0;
  double drag_offset = 0;
  bool hover = false;  // the pointer has moved over the window; never cleared
  int mouse_x = 0;
  int mouse_y = 0;
  Srgb bg_color;
  Srgb grid_color;
  Srgb axis_color;
  std::function<void(double first, double count)> on_view_change;

  // The contract constructor, with the demonstration content (48 candles, MA(5), labels).
  XGraph(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles, int x, int y,
         int w, int h);

  // The largest number of values or bars of any series.
  int item_count();
  // Visible items: view_count when it is in (0, item_count], else item_count.
  double span();
  // Plot width with the current left margin.
  int plot_width() const;
  double item_w();
  // Zooms by factor (below 1 zooms in) keeping the item at fraction anchor in place.
  void zoom_at(double factor, double anchor);
  void fire_view_change();
  // Fixed notation with two decimals, trailing zeros and a bare '.' removed.
  static std::string fmt(double v);

  // Interaction the event loop applies. A press inside focuses the graph; wheel buttons 4
  // and 5 zoom around the pointer and button 1 starts a drag (those three are consumed).
  bool on_button_press(int x, int y, unsigned button);
  // Records the hover position; while dragging, pans by the pointer's travel in items.
  void on_motion(int x, int y);
  // Ends a button-1 drag; true when one was ended.
  bool on_button_release(int x, int y, unsigned button);
  // '+'/'=' and '-' zoom, 'R'/'r'/Home show everything, Left/Right pan by a tenth.
  bool on_key(unsigned long keysym, const char* text);

  void draw();
  // The draw paints the whole box; its outlines reach one pixel past it.
  int painted_margin() const { return 1; }
};

// The demonstration candles: 48 bars from the built-in generator, the first opening at 100.
std::vector<XGraphBar> xgraph_demo_bars();
