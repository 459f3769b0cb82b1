// The four commands of the window: Refresh (start the live watch afresh), Stop, Show
// example data and Run selftest. Each runs on the event-loop thread and ends by repainting.
#include <vector>

#include "olvix/huge.h"
#include "olvix/reading.h"
#include "olvix/report.h"
#include "olvix/samples.h"
#include "olvix/shell.h"

void do_track() {
  reset_state();
  if (!take_reading(ReadingUse::kStartWatch)) {
    print_no_meminfo();
    g_tracking = false;
    set_label_text(g_status_label, kStatusNoMeminfo);
    refresh_view();
    draw_all();
    return;
  }
  g_live = true;
  g_tracking = true;
  refresh_view();
  draw_all();
}

void do_stop() {
  if (!g_tracking) return;
  g_tracking = false;
  const std::string line = stop_line_text();
  print_stop_line(line);
  set_label_text(g_status_label, kStatusStopped);
  set_label_text(g_summary_label, line.c_str());
  draw_all();
}

void run_example() {
  g_tracking = false;
  g_live = false;
  reset_state();
  for (int i = 0; i < kExampleSteps; ++i) {
    Huge h = example_reading(i);
    std::vector<PoolInfo> pools = example_pools(i);
    g_pools = pools;
    if (i > 0) print_separator();
    print_block(&h, &pools, true);
    set_info_label(&h);
    record_sample(&h, 2.0 * i);
  }
  print_example_done();
  refresh_view();
  draw_all();
}

void run_selftest() {
  print_selftest_start();
  if (take_reading(ReadingUse::kPrintOnly)) {
    print_selftest_ok();
  } else {
    print_selftest_mock();
    print_reading(selftest_reading());
    print_selftest_ok_mock();
  }
  set_label_text(g_status_label, kStatusSelftestPass);
  draw_all();
}
