// Turning the application's state into pixels: refresh_view rebuilds the graph series and
// labels, both tables and the summary from the store; draw_all repaints every widget in a
// fixed order and snapshots the frame for Expose.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "olvix/samples.h"
#include "olvix/shell.h"
#include "quelt/xf/frame_mirror.h"
#include "quelt/xf/retained_scene.h"

namespace {

constexpr size_t kGraphWindow = 120;  // samples shown in the graph
constexpr long kLabelStep = 10;       // every 10th sample gets an axis label
constexpr long kSecondsPerSample = 2;
constexpr long kMaxTableRows = 100;
constexpr size_t kCellSize = 32;

constexpr Srgb kThpColor{200, 30, 30};
constexpr Srgb kAnonColor{30, 80, 200};

template <typename... Args>
std::string cell(const char* format, Args... args) {
  char buf[kCellSize];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

void refresh_graph() {
  g_graph->series.clear();
  g_graph->offset = 0;
  g_graph->view_count = 0;
  // Only the shown tail is copied: a refresh costs the same however long the watch ran.
  const size_t keep = std::min(g_hist_thp.size(), kGraphWindow);
  std::vector<double> thp(g_hist_thp.end() - static_cast<long>(keep), g_hist_thp.end());
  std::vector<double> anon(g_hist_anon.end() - static_cast<long>(keep), g_hist_anon.end());
  XGraph::Series s;
  s.kind = XGraph::kLine;
  s.name = "THP MiB";
  s.color = kThpColor;
  s.values = thp;
  g_graph->series.push_back(s);
  s.name = "Anon MiB";
  s.color = kAnonColor;
  s.values = anon;
  g_graph->series.push_back(s);

  const long n = static_cast<long>(thp.size());
  const long history = static_cast<long>(g_hist_thp.size());
  std::vector<std::string> labels;
  labels.reserve(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) {
    long k = history - n + i;
    labels.push_back(k % kLabelStep == 0 ? std::to_string(kSecondsPerSample * k) + "s" : "");
  }
  g_graph->labels = labels;
}

void refresh_sample_table() {
  g_table->rows.clear();
  g_table->selected = 0;
  g_table->top = 0;
  long rows = std::atol(g_top_entry->text.c_str());
  if (rows > kMaxTableRows) rows = kMaxTableRows;
  if (rows < 1) rows = 1;
  const long count = static_cast<long>(g_samples.size());
  const long first = count > rows ? count - rows : 0;
  for (long i = first; i < count; ++i) {
    const Sample& s = g_samples[static_cast<size_t>(i)];
    g_table->rows.push_back({
        cell("%ld", s.index),
        cell("%.1f", s.t),
        s.used_pct < 0 ? std::string("-") : cell("%.1f%%", s.used_pct),
        cell("%.1f", s.thp_mib),
        cell("%.1f", s.anon_mib),
        cell("%.1f", s.shmem_mib),
        cell("%.1f", s.file_mib),
        s.bar,
    });
  }
}

void refresh_pool_table() {
  g_pools_table->rows.clear();
  g_pools_table->selected = 0;
  g_pools_table->top = 0;
  for (const PoolInfo& p : g_pools)
    g_pools_table->rows.push_back({p.name, cell("%ld", p.total), cell("%ld", p.free)});
}

// The labels whose text changes (and the entry) paint no background of their own.
constexpr WidgetRect kClearedAreas[] = {kShellLayout.status_label, kShellLayout.info_label,
                                        kShellLayout.summary_label, kShellLayout.top_entry};

}  // namespace

void refresh_view() {
  refresh_graph();
  refresh_sample_table();
  refresh_pool_table();
  set_label_text(g_summary_label, summary_label_text().c_str());
}

void draw_all() {
  // Cards compose over what this frame drew, or the background where it drew nothing: every
  // frame shows what the first one shows over a freshly cleared window.
  if (g_window_background >= 0)
    xf::begin_frame(g_display, g_window, kLayoutWidth, kLayoutHeight,
                    static_cast<unsigned long>(g_window_background));
  for (const WidgetRect& a : kClearedAreas)
    XClearArea(g_display, g_window, a.x, a.y, static_cast<unsigned>(a.w),
               static_cast<unsigned>(a.h), False);
  // Each widget's box reaches the frame from here, after its draw.
  widget_draw_in_frame(g_title_label);
  widget_draw_in_frame(g_status_label);
  widget_draw_in_frame(g_info_label);
  widget_draw_in_frame(g_graph);
  widget_draw_in_frame(g_table);
  widget_draw_in_frame(g_pools_label);
  widget_draw_in_frame(g_pools_table);
  widget_draw_in_frame(g_top_label);
  widget_draw_in_frame(g_top_entry);
  widget_draw_in_frame(g_refresh_button);
  widget_draw_in_frame(g_stop_button);
  widget_draw_in_frame(g_mock_button);
  widget_draw_in_frame(g_selftest_button);
  widget_draw_in_frame(g_summary_label);
  xf::end_frame();
  XFlush(g_display);
  xf::snapshot_frame(g_display, g_window);
}
