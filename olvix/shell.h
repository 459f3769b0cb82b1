// What the parts of the olvix shell share: the display, the window, the GC, the style
// registry, the chosen theme and the fourteen widgets, plus the functions that build the
// layout, refresh and draw the view, run the commands and run the event loop.
#pragma once
#include <X11/Xlib.h>

#include "olvix/labels.h"
#include "quelt/widgets/button.h"
#include "quelt/widgets/entry.h"
#include "quelt/widgets/graph.h"
#include "quelt/widgets/label.h"
#include "quelt/widgets/list_view.h"
#include "quelt/xf/style.h"

struct QueltTheme;

extern Display* g_display;
extern Window g_window;
extern GC g_gc;
extern SStyle_Manager* g_styles;
extern const QueltTheme* g_theme;
extern Atom g_wm_delete_window;
// The pixel g_window was created with as its background; -1 while not known (frames are then
// composited over what the window shows, as outside frames).
extern long g_window_background;

// The widgets (g_status_label, g_info_label and g_summary_label live in labels.h). Created
// once by create_widgets and never freed.
extern GtkLabel* g_title_label;
extern XGraph* g_graph;
extern TListView* g_table;
extern GtkLabel* g_pools_label;
extern TListView* g_pools_table;
extern GtkLabel* g_top_label;
extern GtkEntry* g_top_entry;
extern GtkButton* g_refresh_button;
extern GtkButton* g_stop_button;
extern GtkButton* g_mock_button;
extern GtkButton* g_selftest_button;

// The window's title and the layout's window size.
constexpr const char* kWindowTitle = "olvix - vantaset";
constexpr int kLayoutWidth = 960;
constexpr int kLayoutHeight = 680;

// A widget's place in window pixels: the constructor's x, y, w and h.
struct WidgetRect {
  int x, y, w, h;
};
// The fourteen places of the fixed layout, in creation order. layout.cpp creates the widgets
// there; view.cpp clears the places of those that paint no background of their own.
struct ShellLayout {
  WidgetRect title_label, status_label, info_label, graph, table, pools_label, pools_table,
      top_label, top_entry, refresh_button, stop_button, mock_button, selftest_button,
      summary_label;
};
constexpr ShellLayout kShellLayout = {
    {20, 12, 920, 26},    // title_label
    {20, 40, 920, 26},    // status_label
    {20, 68, 920, 26},    // info_label
    {20, 100, 920, 160},  // graph
    {20, 270, 920, 190},  // table
    {20, 468, 920, 20},   // pools_label
    {20, 488, 920, 64},   // pools_table
    {20, 560, 45, 34},    // top_label
    {70, 560, 60, 34},    // top_entry
    {150, 560, 100, 34},  // refresh_button
    {260, 560, 80, 34},   // stop_button
    {350, 560, 180, 34},  // mock_button
    {540, 560, 165, 34},  // selftest_button
    {20, 602, 920, 28},   // summary_label
};

// layout.cpp: registers the "default" and "dark" styles in `styles` (which becomes
// g_styles), then creates the fourteen widgets at their fixed places in g_window.
void create_styles(SStyle_Manager* styles, int screen);
void create_widgets(int screen);

// view.cpp: rebuilds graph, tables and summary from the store (draws nothing); repaints the
// whole window and snapshots the frame.
void refresh_view();
void draw_all();

// commands.cpp: the four buttons.
void do_track();
void do_stop();
void run_example();
void run_selftest();

// event_loop.cpp: runs until the window is closed; returns the exit status (0). The
// handling of one event is separate so that it can be driven event by event: it returns
// true when the event asks the loop to end. The tick is the loop's two-second timeout.
int run_event_loop();
bool handle_event(XEvent* event);
void sampling_tick();
