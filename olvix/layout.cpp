// The fixed layout of the olvix window: the shell's handles, the two named styles and the
// fourteen widgets at their places in a 960 x 680 window, in the theme's colours if any.
#include <string>

#include "olvix/samples.h"
#include "olvix/shell.h"
#include "quelt/runtime/themes.h"

Display* g_display = nullptr;
Window g_window = 0;
GC g_gc = nullptr;
SStyle_Manager* g_styles = nullptr;
const QueltTheme* g_theme = nullptr;
Atom g_wm_delete_window = 0;
long g_window_background = -1;

GtkLabel* g_title_label = nullptr;
XGraph* g_graph = nullptr;
TListView* g_table = nullptr;
GtkLabel* g_pools_label = nullptr;
TListView* g_pools_table = nullptr;
GtkLabel* g_top_label = nullptr;
GtkEntry* g_top_entry = nullptr;
GtkButton* g_refresh_button = nullptr;
GtkButton* g_stop_button = nullptr;
GtkButton* g_mock_button = nullptr;
GtkButton* g_selftest_button = nullptr;

namespace {

constexpr const char* kStyleFont = "-misc-fixed-medium-r-normal--13-*";
constexpr int kStyleRadius = 6;
constexpr int kStyleBorderWidth = 1;

Srgb rgb(QueltRgb c) { return Srgb{c.r, c.g, c.b}; }

struct Column {
  const char* title;
  int width;
};
constexpr Column kSampleColumns[] = {{"SAMPLE", 60},   {"T(s)", 70},     {"USED%", 70},
                                     {"THP MiB", 80},  {"ANON MiB", 80}, {"SHMEM MiB", 80},
                                     {"FILE MiB", 80}, {"BAR", 340}};
constexpr Column kPoolColumns[] = {{"POOL", 300}, {"TOTAL", 200}, {"FREE", 200}};

GtkLabel* make_label(int screen, const WidgetRect& r, const char* text) {
  GtkLabel* label = new GtkLabel(g_display, screen, g_window, g_gc, g_styles, r.x, r.y, r.w, r.h);
  if (g_theme) label->selection_color = rgb(g_theme->surface);
  set_label_text(label, text);
  return label;
}

template <size_t N>
TListView* make_table(int screen, const WidgetRect& r, const Column (&columns)[N]) {
  TListView* table = new TListView(g_display, screen, g_window, g_gc, g_styles, r.x, r.y, r.w, r.h);
  if (g_theme) {
    table->bg_color = rgb(g_theme->surface);
    table->disabled_color = rgb(g_theme->fg);
    table->grid_color = rgb(g_theme->border);
    table->selection_color = rgb(g_theme->selection);
  }
  table->columns.clear();
  for (const Column& c : columns) table->add_column(c.title, c.width);
  return table;
}

GtkButton* make_button(int screen, const WidgetRect& r, const char* text, void (*command)()) {
  GtkButton* button =
      new GtkButton(g_display, screen, g_window, g_gc, g_styles, r.x, r.y, r.w, r.h);
  button->text = text;
  button->on_click = command;
  return button;
}

}  // namespace

void create_styles(SStyle_Manager* styles, int screen) {
  styles->display = g_display;
  styles->window = g_window;
  styles->screen = screen;
  styles->gc = g_gc;
  styles->styles.clear();
  styles->default_index = 0;
  g_styles = styles;
  if (g_theme)
    styles->add_style_ex("default", rgb(g_theme->surface), rgb(g_theme->border), rgb(g_theme->fg),
                         rgb(g_theme->fg), kStyleRadius, kStyleBorderWidth, kStyleFont);
  else
    styles->add_style_ex("default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20},
                         kStyleRadius, kStyleBorderWidth, kStyleFont);
  styles->add_style_ex("dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240},
                       kStyleRadius, kStyleBorderWidth, kStyleFont);
  for (size_t i = 0; i < styles->styles.size(); ++i) {
    if (styles->styles[i].name == "default") {
      styles->default_index = static_cast<int>(i);
      break;
    }
  }
}

void create_widgets(int screen) {
  const ShellLayout& at = kShellLayout;
  g_title_label = make_label(screen, at.title_label, "olvix -- huge page usage monitor");
  g_status_label = make_label(screen, at.status_label, kStatusStarting);
  g_info_label = make_label(screen, at.info_label, "");

  const WidgetRect& graph = at.graph;
  g_graph =
      new XGraph(g_display, screen, g_window, g_gc, g_styles, graph.x, graph.y, graph.w, graph.h);
  if (g_theme) {
    g_graph->bg_color = rgb(g_theme->bg);
    g_graph->grid_color = rgb(g_theme->border);
    g_graph->axis_color = rgb(g_theme->muted);
  }
  // The demonstration series go; its labels stay until the first refresh_view.
  g_graph->series.clear();
  g_graph->offset = 0;
  g_graph->view_count = 0;

  g_table = make_table(screen, at.table, kSampleColumns);
  g_pools_label = make_label(screen, at.pools_label, "per-size pools (/sys/kernel/mm/hugepages):");
  g_pools_table = make_table(screen, at.pools_table, kPoolColumns);
  g_top_label = make_label(screen, at.top_label, "Top:");

  g_top_entry = new GtkEntry();
  g_top_entry->display = g_display;
  g_top_entry->screen = screen;
  g_top_entry->window = g_window;
  g_top_entry->gc = g_gc;
  g_top_entry->styles = g_styles;
  g_top_entry->x1 = at.top_entry.x;
  g_top_entry->y1 = at.top_entry.y;
  g_top_entry->x2 = at.top_entry.x + at.top_entry.w;
  g_top_entry->y2 = at.top_entry.y + at.top_entry.h;
  if (g_theme) g_top_entry->bg_color = rgb(g_theme->surface);
  g_top_entry->set_text("20");
  g_top_entry->placeholder = "";

  g_refresh_button = make_button(screen, at.refresh_button, "Refresh", do_track);
  g_stop_button = make_button(screen, at.stop_button, "Stop", do_stop);
  g_mock_button = make_button(screen, at.mock_button, "Show example data", run_example);
  g_selftest_button = make_button(screen, at.selftest_button, "Run selftest", run_selftest);
  g_summary_label = make_label(screen, at.summary_label, "");
}
