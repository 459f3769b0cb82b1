// draw_card on a cache hit over a real window (DISPLAY), in nanoseconds per composited pixel;
// beside it the blend alone (no server) and the X transfer alone (read-back and put-back of
// the same rectangle), so that the two parts of the cost show apart.
#include <benchmark/benchmark.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

#include "bench/bench_cards.h"
#include "quelt/xf/design.h"

namespace {

constexpr int kWinW = 960;
constexpr int kWinH = 680;

struct Screen {
  Display* d = nullptr;
  Window win = 0;
  GC gc = nullptr;
};

// One mapped 960 x 680 window (the application's size) for all X benchmarks.
Screen& screen() {
  static Screen s = [] {
    Screen s;
    s.d = XOpenDisplay(nullptr);
    if (!s.d) return s;
    const int sc = DefaultScreen(s.d);
    s.win = XCreateSimpleWindow(s.d, RootWindow(s.d, sc), 0, 0, kWinW, kWinH, 0, 0, 0x202830);
    XSelectInput(s.d, s.win, ExposureMask);
    XMapWindow(s.d, s.win);
    XEvent ev;
    XWindowEvent(s.d, s.win, ExposureMask, &ev);
    s.gc = XCreateGC(s.d, s.win, 0, nullptr);
    XSync(s.d, False);
    return s;
  }();
  return s;
}

struct Placement {
  int x1, y1, x2, y2, radius;
  int sx0, sy0, vw, vh;  // the visible image rectangle draw_card composites
};

Placement place(const xf::CardSpec& spec, int x1, int y1) {
  Placement p{x1, y1, x1 + spec.w, y1 + spec.h, spec.radius, 0, 0, 0, 0};
  const int pad = xf::card_pad(spec);
  const int ox = x1 - pad, oy = y1 - pad;
  p.sx0 = std::max(ox, 0);
  p.sy0 = std::max(oy, 0);
  p.vw = std::min(ox + spec.w + 2 * pad, kWinW) - p.sx0;
  p.vh = std::min(oy + spec.h + 2 * pad, kWinH) - p.sy0;
  return p;
}

// The graph sits at (20, 120) in the window, a button at (20, 600).
Placement graph_place() { return place(qbench::graph_card(), 20, 120); }
Placement button_place() { return place(qbench::button_card(), 20, 600); }

bool draw(const Screen& s, const xf::CardSpec& spec, const Placement& p) {
  // The design record's default strength (0.45) times the caller's 1.0 gives spec.shadow.
  return xf::draw_card(s.d, s.win, s.gc, p.x1, p.y1, p.x2, p.y2, p.radius, spec.top, spec.bottom,
                       spec.border_color, 1.0, &spec.backdrop);
}

void per_pixel(benchmark::State& state, double pixels) {
  state.counters["ns_per_px"] = benchmark::Counter(
      pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["Mpx_per_s"] =
      benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void draw_card_hit(benchmark::State& state, const xf::CardSpec& spec, const Placement& p) {
  Screen& s = screen();
  if (!s.d) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  xf::design_ref() = xf::Design();
  draw(s, spec, p);  // the miss: render and cache
  XSync(s.d, False);
  for (auto _ : state) {
    draw(s, spec, p);
    XSync(s.d, False);  // the put is asynchronous: wait for the server to take it
  }
  per_pixel(state, static_cast<double>(p.vw) * p.vh);
}

void BM_draw_card_hit_graph(benchmark::State& state) {
  draw_card_hit(state, qbench::graph_card(), graph_place());
}
void BM_draw_card_hit_button(benchmark::State& state) {
  draw_card_hit(state, qbench::button_card(), button_place());
}
BENCHMARK(BM_draw_card_hit_graph)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_draw_card_hit_button)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The X transfer of draw_card alone: the same read-back and put-back, no blend.
void x_transfer(benchmark::State& state, const Placement& p) {
  Screen& s = screen();
  if (!s.d) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    XImage* img = XGetImage(s.d, s.win, p.sx0, p.sy0, static_cast<unsigned>(p.vw),
                            static_cast<unsigned>(p.vh), AllPlanes, ZPixmap);
    XPutImage(s.d, s.win, s.gc, img, 0, 0, p.sx0, p.sy0, static_cast<unsigned>(p.vw),
              static_cast<unsigned>(p.vh));
    XDestroyImage(img);
    XSync(s.d, False);
  }
  per_pixel(state, static_cast<double>(p.vw) * p.vh);
}

void BM_x_transfer_graph(benchmark::State& state) { x_transfer(state, graph_place()); }
void BM_x_transfer_button(benchmark::State& state) { x_transfer(state, button_place()); }
BENCHMARK(BM_x_transfer_graph)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_x_transfer_button)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The blend alone, over a 32-bit little-endian image in client memory.
void blend(benchmark::State& state, const xf::CardSpec& spec, const Placement& p) {
  xf::CachedCard card;
  card.pixels = xf::render_card_rgba(spec, card.w, card.h);
  card.pad = xf::card_pad(spec);
  std::vector<uint32_t> window(static_cast<size_t>(p.vw) * p.vh);
  for (size_t i = 0; i < window.size(); ++i)
    window[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  XImage under;
  std::memset(&under, 0, sizeof under);
  under.width = p.vw;
  under.height = p.vh;
  under.format = ZPixmap;
  under.data = reinterpret_cast<char*>(window.data());
  under.byte_order = LSBFirst;
  under.bits_per_pixel = 32;
  under.bytes_per_line = p.vw * 4;
  under.depth = 24;
  std::vector<uint32_t> out(window.size());
  const int ix = p.sx0 - (p.x1 - card.pad), iy = p.sy0 - (p.y1 - card.pad);
  for (auto _ : state) {
    xf::composite_card(card, ix, iy, &under, out.data(), p.vw, p.vh);
    benchmark::DoNotOptimize(out.data());
  }
  per_pixel(state, static_cast<double>(p.vw) * p.vh);
}

void BM_blend_graph(benchmark::State& state) { blend(state, qbench::graph_card(), graph_place()); }
void BM_blend_button(benchmark::State& state) {
  blend(state, qbench::button_card(), button_place());
}
BENCHMARK(BM_blend_graph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_blend_button)->Unit(benchmark::kMicrosecond);

}  // namespace
