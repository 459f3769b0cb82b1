// Fuzz target: XGraph's zoom_at, wheel zoom, drag panning and the view keys on random
// sequences, with random item counts (also none, and fewer than five), widget widths and
// margins. After every step the offset lies within 0 and max(n - s, 0), the span is at least
// 5 or all n items, and every view change reported matches the graph's window.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "quelt/widgets/graph.h"
#include "quelt/xf/design.h"
#include "tests/fuzz/fuzz_util.h"

namespace {


// Replaces the series as the application does at a refresh: new data, view reset.
void set_items(XGraph& g, int values, int bars) {
  g.series.clear();
  XGraph::Series line;
  line.values.assign(static_cast<size_t>(values), 1.0);
  g.series.push_back(line);
  if (bars >= 0) {
    XGraph::Series candles;
    candles.kind = 2;
    candles.bars.assign(static_cast<size_t>(bars), XGraphBar{1, 2, 0, 1});
    g.series.push_back(candles);
  }
  g.offset = 0;
  g.view_count = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  xf::design_ref().enabled = in.ConsumeBool();
  const int w = in.ConsumeIntegralInRange(-10, 900);
  XGraph g(nullptr, 0, 0, nullptr, nullptr, 0, 0, w, 200);
  g.focused = in.ConsumeBool();
  if (in.ConsumeBool()) set_items(g, in.ConsumeIntegralInRange(0, 12), in.ConsumeIntegralInRange(-1, 300));

  int reports = 0;
  double last_first = 0, last_count = 0;
  g.on_view_change = [&](double first, double count) {
    reports++;
    last_first = first;
    last_count = count;
  };

  const int steps = in.ConsumeIntegralInRange(0, 80);
  for (int step = 0; step < steps && in.remaining_bytes() > 0; step++) {
    const int reports_before = reports;
    bool reported = false;  // the step must report the window
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0: {
        // Any factor the graph may be handed, anchors across the window.
        const double factor = in.ConsumeBool() ? (in.ConsumeBool() ? 0.8 : 1.25)
                                               : std::ldexp(in.ConsumeProbability<double>(), in.ConsumeIntegralInRange(-30, 30));
        const double anchor = in.ConsumeProbability<double>();
        g.zoom_at(factor, anchor);
        reported = g.item_count() >= 1;
        break;
      }
      case 1: case 2: {  // wheel and button 1
        const int x = in.ConsumeIntegralInRange(-20, w + 20);
        const unsigned button = in.ConsumeIntegralInRange(1, 6);
        const bool consumed = g.on_button_press(x, in.ConsumeIntegralInRange(-5, 205), button);
        reported = consumed && (button == 4 || button == 5) && g.item_count() >= 1;
        break;
      }
      case 3: case 4: {
        const bool dragging = g.dragging;
        g.on_motion(in.ConsumeIntegralInRange(-2000, 3000), 50);
        qfuzz::check(g.hover, "motion must set hover");
        reported = dragging;
        break;
      }
      case 5: g.on_button_release(0, 0, in.ConsumeIntegralInRange(1, 3)); break;
      case 6: {
        static const unsigned long kKeys[] = {'+', '=', '-', 'R', 'r', XK_Home, XK_Left, XK_Right, 'x'};
        const unsigned long k = kKeys[in.ConsumeIntegralInRange<size_t>(0, 8)];
        const bool consumed = g.on_key(k, "");
        qfuzz::check(consumed == (g.focused && g.enabled && k != 'x'), "key consumed against the rules");
        reported = consumed && ((k != '+' && k != '=' && k != '-') || g.item_count() >= 1);
        break;
      }
      case 7: g.left_margin = in.ConsumeIntegralInRange(0, 400); break;
      case 8: set_items(g, in.ConsumeIntegralInRange(0, 12), in.ConsumeIntegralInRange(-1, 300)); break;
      default: g.focused = in.ConsumeBool(); g.enabled = in.ConsumeIntegralInRange(0, 5) != 0; break;
    }
    const int n = g.item_count();
    const double s = g.span();
    qfuzz::check(g.offset >= 0 && g.offset <= std::max(n - s, 0.0),
                 "offset " + std::to_string(g.offset) + " outside 0..max(n - s, 0), n " +
                     std::to_string(n) + ", s " + std::to_string(s));
    qfuzz::check(s >= 5 || s == n, "span below 5 and not all items: " + std::to_string(s));
    qfuzz::check(std::isfinite(g.offset) && std::isfinite(g.view_count), "view is not finite");
    if (reported) {
      qfuzz::check(reports == reports_before + 1, "the view change was not reported once");
      qfuzz::check(last_first == g.offset && last_count == s, "the reported window differs");
    } else {
      qfuzz::check(reports == reports_before, "a view change was reported without one");
    }
  }
  return 0;
}
