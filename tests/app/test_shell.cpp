// The olvix shell in process on a private Xvfb: the layout and its theme colours,
// refresh_view's graph, tables and summary, the four commands' output and state, and the
// event routing (keys, presses, Expose) fed with X events built here.
#include <gtest/gtest.h>
// X headers after GoogleTest: they define None, Bool and friends as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>
#include <string>
#include <vector>

#include "olvix/huge.h"
#include "olvix/samples.h"
#include "olvix/shell.h"
#include "quelt/runtime/themes.h"
#include "quelt/xf/retained_scene.h"
#include "tests/support/capture.h"
#include "tests/support/olvix_window.h"
#include "tests/support/tempdir.h"

namespace {

constexpr const char* kMeminfo =
    "HugePages_Total:    1024\n"
    "HugePages_Free:      896\n"
    "HugePages_Rsvd:       32\n"
    "HugePages_Surp:        0\n"
    "Hugepagesize:       2048 kB\n"
    "Hugetlb:         2097152 kB\n"
    "AnonHugePages:      2048 kB\n"
    "ShmemHugePages:        0 kB\n"
    "FileHugePages:      1024 kB\n";

// One window with the fourteen widgets for the whole executable; each test starts from an
// empty store, a stopped watch, the entry at "20" and nothing focused.
class Shell : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new qtest::TempDir;
    qtest::OlvixWindowOptions window;
    window.event_mask = ExposureMask | StructureNotifyMask;
    window.delete_protocol = true;
    // Mapped and exposed before the tests, so that frames are snapshotted.
    window.widgets_before_expose = true;
    qtest::open_olvix_window(window);
    ASSERT_NE(g_display, nullptr);
  }

  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    qtest::write_file(dir_->file("meminfo"), kMeminfo);
    qtest::make_hugepages_tree(dir_->file("pools"), {{"hugepages-2048kB", "1024", "896"}});
    kernel_paths().meminfo = dir_->file("meminfo");
    kernel_paths().hugepages = dir_->file("pools");
    reset_state();
    g_tracking = g_live = false;
    g_top_entry->set_text("20");
    for (QueltWidgetHead* w : std::vector<QueltWidgetHead*>{
             g_top_entry, g_graph, g_table, g_pools_table, g_refresh_button, g_stop_button,
             g_mock_button, g_selftest_button})
      w->focused = false;
    xf::render_mode_state() = xf::kRenderRetained;
  }

  // n live samples with used_pct 12.5 and THP 3 MiB.
  static void record(int n) {
    Huge h;
    read_huge(&h);
    for (int i = 0; i < n; ++i) record_sample(&h, 2.0 * i);
  }
  static std::vector<std::string> column(const TListView* t, size_t c) {
    std::vector<std::string> out;
    for (const auto& row : t->rows) out.push_back(row[c]);
    return out;
  }
  static XEvent key_event(KeySym sym) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xkey.type = KeyPress;
    e.xkey.display = g_display;
    e.xkey.window = g_window;
    e.xkey.keycode = XKeysymToKeycode(g_display, sym);
    e.xkey.state = (sym == XK_plus) ? ShiftMask : 0;
    return e;
  }
  static bool key(KeySym sym) {
    XEvent e = key_event(sym);
    return handle_event(&e);
  }
  static void press(int x, int y, unsigned button = 1) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xbutton.type = ButtonPress;
    e.xbutton.window = g_window;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = button;
    handle_event(&e);
    e.xbutton.type = ButtonRelease;
    handle_event(&e);
  }
  static std::string area(int x, int y, int w, int h) {
    XImage* img =
        XGetImage(g_display, g_window, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    std::string out(img->data, (size_t)img->bytes_per_line * (size_t)h);
    XDestroyImage(img);
    return out;
  }

  static qtest::TempDir* dir_;
};
qtest::TempDir* Shell::dir_ = nullptr;

TEST_F(Shell, LayoutPlacesAndTexts) {
  struct Place {
    const QueltWidgetHead* w;
    int x, y, width, height;
    const char* text;
  } places[] = {
      {g_title_label, 20, 12, 920, 26, "olvix -- huge page usage monitor"},
      {g_graph, 20, 100, 920, 160, nullptr},
      {g_table, 20, 270, 920, 190, nullptr},
      {g_pools_label, 20, 468, 920, 20, "per-size pools (/sys/kernel/mm/hugepages):"},
      {g_pools_table, 20, 488, 920, 64, nullptr},
      {g_top_label, 20, 560, 45, 34, "Top:"},
      {g_top_entry, 70, 560, 60, 34, "20"},
      {g_refresh_button, 150, 560, 100, 34, "Refresh"},
      {g_stop_button, 260, 560, 80, 34, "Stop"},
      {g_mock_button, 350, 560, 180, 34, "Show example data"},
      {g_selftest_button, 540, 560, 165, 34, "Run selftest"},
      {g_summary_label, 20, 602, 920, 28, nullptr},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.w->class_name + " " + p.w->text);
    EXPECT_EQ(p.w->x1, p.x);
    EXPECT_EQ(p.w->y1, p.y);
    EXPECT_EQ(p.w->x2 - p.w->x1, p.width);
    EXPECT_EQ(p.w->y2 - p.w->y1, p.height);
    if (p.text) {
      EXPECT_EQ(p.w->text, p.text);
    }
  }
  std::vector<std::string> titles;
  for (const TListColumn& c : g_table->columns)
    titles.push_back(c.title + ":" + std::to_string(c.width));
  EXPECT_EQ(titles,
            (std::vector<std::string>{"SAMPLE:60", "T(s):70", "USED%:70", "THP MiB:80",
                                      "ANON MiB:80", "SHMEM MiB:80", "FILE MiB:80", "BAR:340"}));
  ASSERT_EQ(g_pools_table->columns.size(), 3u);
  EXPECT_EQ(g_pools_table->columns[0].title, "POOL");
  EXPECT_EQ(g_pools_table->columns[0].width, 300);
  EXPECT_EQ(g_top_entry->placeholder, "");
  EXPECT_EQ(g_top_entry->cursor, 2);  // the caret after "0"
  ASSERT_EQ(g_styles->styles.size(), 2u);
  EXPECT_EQ(g_styles->styles[g_styles->default_index].name, "default");
  EXPECT_EQ(g_styles->styles[0].bg_rgb, (Srgb{225, 225, 225}));
  EXPECT_EQ(g_styles->styles[1].name, "dark");
}

// The shell's widgets and registry, set aside while a test builds its own.
struct SavedShell {
  SStyle_Manager* styles = g_styles;
  GtkLabel *title = g_title_label, *status = g_status_label, *info = g_info_label,
           *pools_label = g_pools_label, *top = g_top_label, *summary = g_summary_label;
  XGraph* graph = g_graph;
  TListView *table = g_table, *pools = g_pools_table;
  GtkEntry* entry = g_top_entry;
  GtkButton *refresh = g_refresh_button, *stop = g_stop_button, *mock = g_mock_button,
            *selftest = g_selftest_button;
  // Frees what the test built and puts the shell's own widgets back.
  ~SavedShell() {
    for (GtkLabel* l :
         {g_title_label, g_status_label, g_info_label, g_pools_label, g_top_label, g_summary_label})
      delete l;
    for (GtkButton* b : {g_refresh_button, g_stop_button, g_mock_button, g_selftest_button})
      delete b;
    delete g_graph;
    delete g_table;
    delete g_pools_table;
    delete g_top_entry;
    delete g_styles;
    g_styles = styles;
    g_title_label = title, g_status_label = status, g_info_label = info;
    g_pools_label = pools_label, g_top_label = top, g_summary_label = summary;
    g_graph = graph, g_table = table, g_pools_table = pools, g_top_entry = entry;
    g_refresh_button = refresh, g_stop_button = stop, g_mock_button = mock;
    g_selftest_button = selftest;
    g_theme = nullptr;
  }
};

// With a theme the styles and the widgets take the theme's colours; the layout stays.
TEST_F(Shell, ThemeColours) {
  const QueltTheme* nord = quelt_theme_find("nord");
  ASSERT_NE(nord, nullptr);
  auto rgb = [](QueltRgb c) { return Srgb{c.r, c.g, c.b}; };
  SavedShell saved;
  g_theme = nord;
  create_styles(new SStyle_Manager, DefaultScreen(g_display));
  create_widgets(DefaultScreen(g_display));
  EXPECT_EQ(g_styles->styles[0].bg_rgb, rgb(nord->surface));
  EXPECT_EQ(g_styles->styles[0].active_bg_rgb, rgb(nord->border));
  EXPECT_EQ(g_styles->styles[0].border_rgb, rgb(nord->fg));
  EXPECT_EQ(g_title_label->selection_color, rgb(nord->surface));
  EXPECT_EQ(g_summary_label->selection_color, rgb(nord->surface));
  EXPECT_EQ(g_table->bg_color, rgb(nord->surface));
  EXPECT_EQ(g_pools_table->disabled_color, rgb(nord->fg));
  EXPECT_EQ(g_table->grid_color, rgb(nord->border));
  EXPECT_EQ(g_table->selection_color, rgb(nord->selection));
  EXPECT_EQ(g_top_entry->bg_color, rgb(nord->surface));
  EXPECT_EQ(g_graph->bg_color, rgb(nord->bg));
  EXPECT_EQ(g_graph->axis_color, rgb(nord->muted));
  EXPECT_TRUE(g_graph->series.empty());
  EXPECT_EQ(g_refresh_button->x1, 150);
  // Without a theme the widgets keep their own colours (the shell's set, built plain).
  EXPECT_EQ(saved.table->selection_color, (Srgb{180, 205, 240}));
  EXPECT_EQ(saved.title->selection_color, (Srgb{160, 190, 230}));
}

TEST_F(Shell, RefreshWithoutSamples) {
  refresh_view();
  ASSERT_EQ(g_graph->series.size(), 2u);
  EXPECT_EQ(g_graph->series[0].name, "THP MiB");
  EXPECT_EQ(g_graph->series[0].color, (Srgb{200, 30, 30}));
  EXPECT_EQ(g_graph->series[1].name, "Anon MiB");
  EXPECT_EQ(g_graph->series[1].color, (Srgb{30, 80, 200}));
  EXPECT_TRUE(g_graph->series[0].values.empty());
  EXPECT_TRUE(g_graph->labels.empty());
  EXPECT_TRUE(g_table->rows.empty());
  EXPECT_TRUE(g_pools_table->rows.empty());
  EXPECT_EQ(g_summary_label->text, "(no samples yet)");
}

TEST_F(Shell, GraphKeepsTheLast120SamplesWithLabelsEveryTenth) {
  record(125);
  refresh_view();
  ASSERT_EQ(g_graph->series[0].values.size(), 120u);
  ASSERT_EQ(g_graph->labels.size(), 120u);
  EXPECT_EQ(g_graph->labels[0], "");      // position 5
  EXPECT_EQ(g_graph->labels[5], "20s");   // position 10
  EXPECT_EQ(g_graph->labels[15], "40s");  // position 20
  EXPECT_EQ(g_graph->labels[115], "240s");
  EXPECT_EQ(g_graph->labels[119], "");
  EXPECT_EQ(g_graph->offset, 0);
  EXPECT_EQ(g_graph->view_count, 0);
}

TEST_F(Shell, EntryTextChoosesTheTableRows) {
  record(35);
  struct Case {
    const char* text;
    size_t rows;
    const char* first;
  } cases[] = {{"20", 20, "16"}, {"abc", 1, "35"}, {"", 1, "35"},   {"0", 1, "35"},
               {"-5", 1, "35"},  {"500", 35, "1"}, {" 7x", 7, "29"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_top_entry->text = c.text;
    refresh_view();
    ASSERT_EQ(g_table->rows.size(), c.rows);
    EXPECT_EQ(g_table->rows.front()[0], c.first);
    EXPECT_EQ(g_table->rows.back()[0], "35");
  }
  record(100);  // 135 samples: at most 100 rows
  g_top_entry->text = "500";
  refresh_view();
  EXPECT_EQ(g_table->rows.size(), 100u);
  EXPECT_EQ(g_table->rows.front()[0], "36");
}

TEST_F(Shell, TableCellsAndPoolRows) {
  Huge h;
  read_huge(&h);
  record_sample(&h, 3.25);
  Huge empty = h;
  empty.total = 0;
  record_sample(&empty, 4.0);
  g_pools = {{"hugepages-2048kB", 1024, 896}, {"hugepages-1048576kB", 2, 2}};
  g_table->selected = 1;
  g_table->top = 1;
  refresh_view();
  ASSERT_EQ(g_table->rows.size(), 2u);
  EXPECT_EQ(g_table->rows[0],
            (std::vector<std::string>{"1", "3.2", "12.5%", "3.0", "2.0", "0.0", "1.0",
                                      "[####..........................]"}));
  EXPECT_EQ(g_table->rows[1][2], "-");
  EXPECT_EQ(g_table->rows[1][7], "-");
  EXPECT_EQ(g_table->selected, 0);
  EXPECT_EQ(g_table->top, 0);
  ASSERT_EQ(g_pools_table->rows.size(), 2u);
  EXPECT_EQ(g_pools_table->rows[0], (std::vector<std::string>{"hugepages-2048kB", "1024", "896"}));
  EXPECT_EQ(g_pools_table->rows[1], (std::vector<std::string>{"hugepages-1048576kB", "2", "2"}));
}

TEST_F(Shell, TrackStopAndSecondStop) {
  std::string out = qtest::capture_stdout(do_track);
  EXPECT_EQ(out.rfind("explicit huge pages (hugetlb pool, size 2048 kB):\n", 0), 0u);
  EXPECT_TRUE(g_tracking);
  EXPECT_TRUE(g_live);
  EXPECT_EQ(g_snap_index, 1);
  EXPECT_EQ(g_status_label->text, "sample 1: pool used 12.5% (128/1024 pages), THP 3.0 MiB");
  EXPECT_EQ(g_summary_label->text, "live: 1 samples; mean THP 3.00 MiB; mean pool used 12.50%");
  ASSERT_EQ(g_pools.size(), 1u);

  out = qtest::capture_stdout(do_stop);
  EXPECT_EQ(out, "olvix: stopped after 1 samples; mean THP 3.00 MiB; mean pool used 12.50%\n");
  EXPECT_EQ(g_status_label->text, "stopped");
  EXPECT_EQ(g_summary_label->text,
            "olvix: stopped after 1 samples; mean THP 3.00 MiB; mean pool used 12.50%");
  EXPECT_EQ(qtest::capture_stdout(do_stop), "");
  EXPECT_FALSE(g_tracking);
}

TEST_F(Shell, TrackWithoutMeminfoAndSelftest) {
  kernel_paths().meminfo = dir_->file("missing");
  g_live = true;
  record(3);
  EXPECT_EQ(qtest::capture_stdout(do_track),
            "olvix: /proc/meminfo is not available; no huge-page data\n");
  EXPECT_FALSE(g_tracking);
  EXPECT_TRUE(g_live);  // unchanged
  EXPECT_EQ(g_snap_index, 0);
  EXPECT_EQ(g_status_label->text, "/proc/meminfo not available");
  EXPECT_EQ(g_summary_label->text, "(no samples yet)");

  std::string out = qtest::capture_stdout(run_selftest);
  EXPECT_EQ(out.rfind("olvix --selftest\n/proc/meminfo unreadable; using mock counters\n", 0), 0u);
  EXPECT_NE(out.find("  total 8  free 5  used 3  reserved 1  surplus 0  (37.5% used)"),
            std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 19), "SELFTEST OK (mock)\n");
  EXPECT_EQ(g_status_label->text, "selftest: PASS");
  EXPECT_EQ(g_snap_index, 0);  // the selftest records nothing
}

TEST_F(Shell, ExampleDataReplacesTheStoreAndStopsTheWatch) {
  qtest::capture_stdout(do_track);
  std::string out = qtest::capture_stdout(run_example);
  EXPECT_FALSE(g_tracking);
  EXPECT_FALSE(g_live);
  ASSERT_EQ(g_snap_index, 8);
  EXPECT_EQ(g_samples.back().t, 14.0);
  EXPECT_EQ(g_status_label->text.rfind("sample 8: ", 0), 0u);
  EXPECT_EQ(g_summary_label->text.rfind("mock: 8 samples; ", 0), 0u);
  EXPECT_EQ(g_pools.size(), 2u);
  EXPECT_EQ(out.substr(out.size() - 54), "example: ok (8 samples, synthetic huge-page sequence)\n");
  EXPECT_EQ(qtest::capture_stdout(do_stop), "");
}

// Keys go to the focused entry first (Left, Right), the rest to the focused table; Return
// in the entry refreshes the view and also activates a focused button.
TEST_F(Shell, KeyRoutingEntryTableAndButtons) {
  record(35);
  refresh_view();
  press(100, 577);  // entry: focused
  press(500, 400);  // table: focused, row under the pointer selected
  ASSERT_GT(g_table->selected, 0);
  std::string out = qtest::capture_stdout([] { key(XK_Left); });
  EXPECT_EQ(g_top_entry->cursor, 1);  // the entry took Left ...
  EXPECT_EQ(g_table->selected, 0);    // ... and the view was refreshed
  key(XK_Down);                       // not the entry's: the table's
  EXPECT_EQ(g_table->selected, 1);
  EXPECT_EQ(g_top_entry->cursor, 1);
  key(XK_End);
  qtest::capture_stdout([] { key(XK_5); });
  EXPECT_EQ(g_top_entry->text, "205");
  EXPECT_EQ(g_table->rows.size(), 35u);

  out = qtest::capture_stdout([] { key(XK_Return); });
  EXPECT_EQ(out, "");  // no button focused: only the view was refreshed
  press(200, 577);     // Refresh: restarts the watch and stays focused
  ASSERT_TRUE(g_refresh_button->focused);
  record(4);
  EXPECT_EQ(g_snap_index, 5);
  out = qtest::capture_stdout([] { key(XK_Return); });
  EXPECT_EQ(out.rfind("explicit huge pages", 0), 0u);
  EXPECT_EQ(g_snap_index, 1);
  EXPECT_EQ(g_top_entry->text, "205");
}

// The focused graph zooms and pans with keys and the wheel; the next refresh shows all.
TEST_F(Shell, GraphZoomPanAndReset) {
  record(50);
  refresh_view();
  press(500, 180);  // focuses the graph (button 1 starts and ends a drag)
  ASSERT_TRUE(g_graph->focused);
  key(XK_plus);
  EXPECT_DOUBLE_EQ(g_graph->view_count, 40.0);
  EXPECT_DOUBLE_EQ(g_graph->offset, 5.0);
  key(XK_Right);
  EXPECT_DOUBLE_EQ(g_graph->offset, 9.0);
  key(XK_minus);
  EXPECT_DOUBLE_EQ(g_graph->view_count, 50.0);
  press(500, 180, 4);
  EXPECT_LT(g_graph->view_count, 50.0);
  key(XK_r);
  EXPECT_DOUBLE_EQ(g_graph->view_count, 50.0);
  EXPECT_DOUBLE_EQ(g_graph->offset, 0.0);
  key(XK_plus);
  refresh_view();
  EXPECT_EQ(g_graph->view_count, 0);
  EXPECT_EQ(g_graph->offset, 0);
}

// In the retained mode an Expose is answered from the snapshot: a label changed since the
// last frame does not show. In the immediate mode the frame is drawn again.
TEST_F(Shell, ExposeAnsweredFromSnapshotWithoutDrawing) {
  qtest::capture_stdout(do_track);
  ASSERT_TRUE(xf::retained_scene().valid);
  const std::string status = area(20, 40, 920, 26);
  set_label_text(g_status_label, "changed without a frame");
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xexpose.type = Expose;
  e.xexpose.window = g_window;
  e.xexpose.width = 960;
  e.xexpose.height = 680;
  EXPECT_FALSE(handle_event(&e));
  XSync(g_display, False);
  EXPECT_EQ(area(20, 40, 920, 26), status);

  xf::render_mode_state() = xf::kRenderImmediate;
  handle_event(&e);
  XSync(g_display, False);
  EXPECT_NE(area(20, 40, 920, 26), status);
}

TEST_F(Shell, CloseRequestEndsTheLoop) {
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = g_window;
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)g_wm_delete_window + 1;
  EXPECT_FALSE(handle_event(&e));
  e.xclient.data.l[0] = (long)g_wm_delete_window;
  EXPECT_TRUE(handle_event(&e));
}

}  // namespace
