// Benchmarks of olvix's frames on a real X server (run under xvfb-run): a full draw_all with
// warm caches against one XGetImage plus one XPutImage of the whole window, with and without
// a theme; an Expose answered from the retained snapshot against a full redraw; and the
// memory each recorded sample adds to the store. Each case times its figure and its baseline
// alternately in the same iterations and reports their ratio.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstring>

#include "bench/frame_setup.h"
#include "olvix/huge.h"
#include "olvix/samples.h"
#include "olvix/shell.h"
#include "quelt/xf/retained_scene.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void full_window_transfer() {
  XImage* img =
      XGetImage(g_display, g_window, 0, 0, kLayoutWidth, kLayoutHeight, AllPlanes, ZPixmap);
  XPutImage(g_display, g_window, g_gc, img, 0, 0, 0, 0, kLayoutWidth, kLayoutHeight);
  XSync(g_display, False);
  XDestroyImage(img);
}

// draw_all (flushed and synced: all server work included) against the full-window transfer.
void draw_all_vs_transfer(benchmark::State& state, const char* theme) {
  if (!prepare_frame_window(theme)) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  double draw = 0, base = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    draw_all();
    XSync(g_display, False);
    auto t1 = Clock::now();
    full_window_transfer();
    auto t2 = Clock::now();
    draw += seconds(t0, t1);
    base += seconds(t1, t2);
  }
  const double n = (double)state.iterations();
  state.counters["draw_all_ms"] = draw / n * 1e3;
  state.counters["get_put_ms"] = base / n * 1e3;
  state.counters["ratio"] = draw / base;
}
void BM_draw_all_themed_vs_get_put(benchmark::State& state) {
  draw_all_vs_transfer(state, "github-dark");
}
void BM_draw_all_plain_vs_get_put(benchmark::State& state) { draw_all_vs_transfer(state, nullptr); }
BENCHMARK(BM_draw_all_themed_vs_get_put)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_draw_all_plain_vs_get_put)->UseRealTime()->Unit(benchmark::kMillisecond);

// An Expose of the whole window in the retained mode (a copy from the snapshot) against the
// full redraw the immediate mode does, both through the event handling of the shell.
void BM_expose_retained_vs_redraw(benchmark::State& state) {
  if (!prepare_frame_window("github-dark")) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xexpose.type = Expose;
  e.xexpose.window = g_window;
  e.xexpose.width = kLayoutWidth;
  e.xexpose.height = kLayoutHeight;
  double restore = 0, redraw = 0;
  for (auto _ : state) {
    xf::render_mode_state() = xf::kRenderRetained;
    auto t0 = Clock::now();
    handle_event(&e);
    XSync(g_display, False);
    auto t1 = Clock::now();
    xf::render_mode_state() = xf::kRenderImmediate;
    handle_event(&e);
    XSync(g_display, False);
    auto t2 = Clock::now();
    restore += seconds(t0, t1);
    redraw += seconds(t1, t2);
  }
  xf::render_mode_state() = xf::kRenderRetained;
  const double n = (double)state.iterations();
  state.counters["restore_ms"] = restore / n * 1e3;
  state.counters["redraw_ms"] = redraw / n * 1e3;
  state.counters["ratio"] = restore / redraw;
}
BENCHMARK(BM_expose_retained_vs_redraw)->UseRealTime()->Unit(benchmark::kMillisecond);

// Heap bytes the store gains per recorded sample, over 10,000 samples of the live kind.
void BM_store_growth_per_sample(benchmark::State& state) {
  Huge h = example_reading(3);
  double per_sample = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_state();
    std::vector<Sample>().swap(g_samples);
    std::vector<double>().swap(g_hist_thp);
    std::vector<double>().swap(g_hist_anon);
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) record_sample(&h, 2.0 * i);
    state.PauseTiming();
    per_sample = (double)(mallinfo2().uordblks - before) / 10000.0;
    state.ResumeTiming();
  }
  state.counters["bytes_per_sample"] = per_sample;
  state.counters["sizeof_Sample"] = (double)sizeof(Sample);
}
BENCHMARK(BM_store_growth_per_sample)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
