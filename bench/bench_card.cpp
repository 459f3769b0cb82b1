// render_card_rgba in nanoseconds per image pixel for the graph's card and a button's card,
// beside cairo's anti-aliased gradient rounded rectangle of the same image size, and the
// ratio of the two timed alternately in one benchmark.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_cards.h"

namespace {

// The rate flag gives pixels times iterations over elapsed time, and kInvert turns that into
// seconds per pixel. For example, 1000 pixels in 2 us per iteration gives 2e-9, printed with an n
// suffix.
void report_per_pixel(benchmark::State& state, double pixels) {
  state.counters["ns_per_px"] = benchmark::Counter(
      pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

using RenderFn = std::vector<uint32_t> (*)(const xf::CardSpec&, int&, int&);

// fn sets w and h to the image size, so they are usable only after the loop has run. Allocating
// and freeing the returned vector counts in the time.
void render(benchmark::State& state, RenderFn fn, const xf::CardSpec& spec) {
  int w = 0, h = 0;
  for (auto _ : state) {
    std::vector<uint32_t> px = fn(spec, w, h);
    // Makes the pixels count as used, so the compiler cannot drop the rendering.
    benchmark::DoNotOptimize(px.data());
  }
  report_per_pixel(state, static_cast<double>(w) * h);
}

void BM_render_card_rgba_graph(benchmark::State& state) {
  render(state, xf::render_card_rgba, qbench::graph_card());
}
void BM_render_card_rgba_button(benchmark::State& state) {
  render(state, xf::render_card_rgba, qbench::button_card());
}
void BM_render_card_opaque_graph(benchmark::State& state) {
  render(state, xf::render_card, qbench::graph_card());
}
BENCHMARK(BM_render_card_rgba_graph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_render_card_rgba_button)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_render_card_opaque_graph)->Unit(benchmark::kMicrosecond);

#ifdef QUELT_BENCH_CAIRO
void cairo_alone(benchmark::State& state, const xf::CardSpec& spec) {
  qbench::CairoCard* c = qbench::cairo_card_new(spec);
  for (auto _ : state) qbench::cairo_card_render(c);
  qbench::cairo_card_free(c);
  // The margin counts on both sides, matching the surface cairo_card_new creates, so the figure is
  // per image pixel and not per card pixel.
  const int pad = xf::card_pad(spec);
  report_per_pixel(state, static_cast<double>(spec.w + 2 * pad) * (spec.h + 2 * pad));
}

void BM_cairo_rounded_gradient_graph(benchmark::State& state) {
  cairo_alone(state, qbench::graph_card());
}
void BM_cairo_rounded_gradient_button(benchmark::State& state) {
  cairo_alone(state, qbench::button_card());
}
BENCHMARK(BM_cairo_rounded_gradient_graph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cairo_rounded_gradient_button)->Unit(benchmark::kMicrosecond);

// Both renderers timed alternately in each iteration, so that the ratio shares the run's
// conditions (frequency, cache, load).
void versus_cairo(benchmark::State& state, const xf::CardSpec& spec) {
  using clock = std::chrono::steady_clock;
  qbench::CairoCard* c = qbench::cairo_card_new(spec);
  double ours = 0, theirs = 0;
  int w = 0, h = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    std::vector<uint32_t> px = xf::render_card_rgba(spec, w, h);
    benchmark::DoNotOptimize(px.data());
    // One reading ends the first span and starts the second. px is freed only at the end of the
    // iteration, after t2, so its release is in neither sum, while its allocation is in ours.
    const auto t1 = clock::now();
    qbench::cairo_card_render(c);
    const auto t2 = clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  qbench::cairo_card_free(c);
  // Total pixels over all iterations; the product is formed in double from the first factor on, so
  // it cannot overflow an int.
  const double n = static_cast<double>(state.iterations()) * w * h;
  state.counters["quelt_ns_per_px"] = ours / n * 1e9;
  state.counters["cairo_ns_per_px"] = theirs / n * 1e9;
  // The pixel count cancels out here; a value below 1 means render_card_rgba took less time than
  // cairo.
  state.counters["quelt_over_cairo"] = ours / theirs;
}

void BM_card_vs_cairo_graph(benchmark::State& state) { versus_cairo(state, qbench::graph_card()); }
void BM_card_vs_cairo_button(benchmark::State& state) {
  versus_cairo(state, qbench::button_card());
}
// The time column of these two covers both renderers together; only the counters tell them apart.
BENCHMARK(BM_card_vs_cairo_graph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_card_vs_cairo_button)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
