// TListView: rows of string cells in four view styles (icon grid, small-icon list, list,
// report with a header of columns), one selected row, a first visible row, arrow-key and
// mouse selection.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "quelt/widgets/widget.h"

struct TListColumn {
  std::string title;
  int width = 0;  // pixels
};

class TListView : public QueltWidgetHead {
 public:
  // Values of view_style; any value that names no other style is the icon grid.
  static constexpr int kIconGrid = 0;
  static constexpr int kSmallIconList = 1;
  static constexpr int kList = 2;
  static constexpr int kReport = 3;

  int view_style = kReport;
  std::vector<TListColumn> columns;
  std::vector<std::vector<std::string>> rows;  // cell j of row i is column j's text
  int selected = 0;
  int top = 0;  // first visible row (list styles and report)
  int header_height = 20;
  int row_height = 18;
  Srgb bg_color;
  Srgb selection_color{180, 205, 240};
  Srgb grid_color;
  Srgb disabled_color;
  std::function<void()> on_select;  // whenever a press or key sets selected

  TListView(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles, int x,
            int y, int w, int h);

  void add_column(std::string title, int width);
  bool on_button_press(int x, int y, unsigned button);
  bool on_key(unsigned long keysym, const char* text);
  void draw();
  // The draw paints the whole box; a wide border, centred on its edge, reaches half its width
  // past it.
  int painted_margin() const;
  void draw_report(SStyle& style, SStyle& text_style, unsigned long selection_pixel,
                   unsigned long grid_pixel);

  // Rows that fit the height in the current style (list styles and report).
  int visible_rows() const;
  // Icon columns of the icon grid.
  int icon_columns() const;
  // The icon grid is style 0 (and any value that names no other style).
  bool icon_grid() const { return !list_style() && view_style != kReport; }
  // One of the two one-column lists.
  bool list_style() const { return view_style == kSmallIconList || view_style == kList; }
  // The row under a window point, or -1 (header, blank area, no such row).
  int row_at(int x, int y) const;
};

// s itself when it fits `width`, else its longest prefix followed by ".." that does.
std::string list_ellipsize(const SStyle& style, const std::string& s, int width);
