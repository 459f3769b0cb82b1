// Soak test of the sample store and the view on a private Xvfb: 100,000 samples recorded
// with record_sample, each followed by refresh_view (and a full frame now and then). The
// graph and both tables must stay within their limits and show the newest data, refreshing
// must not grow the heap, and the heap may grow only by the store's own bytes per sample;
// the measured figure is printed and recorded as a test property.
#include <gtest/gtest.h>
// X headers after GoogleTest: they define None, Bool and friends as macros.
#include <X11/Xlib.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "olvix/huge.h"
#include "olvix/samples.h"
#include "olvix/shell.h"
#include "quelt/xf/render_mode.h"
#include "tests/support/olvix_window.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_ASAN 1
#endif
#endif
#ifdef SOAK_ASAN
// The sanitizer runtime's count of live heap bytes (GCC ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes requested through operator new while counting is on: what one refresh_view
// allocates, which must not depend on how many samples the store holds.
static bool g_count_news = false;
static size_t g_new_bytes = 0;

void* operator new(std::size_t n) {
  if (g_count_news) g_new_bytes += n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr long kSamples = 100000;
constexpr size_t kGraphWindow = 120;

// Bytes of heap in use now (the sanitizer's allocator in sanitizer builds).
size_t heap_in_use() {
#ifdef SOAK_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// The reading of sample i: the example sequence, every seventh without a pool.
Huge reading(long i) {
  Huge h = example_reading(static_cast<int>(i % kExampleSteps));
  if (i % 7 == 3) h.total = h.free = 0;
  h.anon_kb += i;  // every sample differs, so a stale graph value shows
  return h;
}

class Soak : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    qtest::OlvixWindowOptions window;
    window.x = window.y = 0;
    window.border = 0;
    window.widgets_before_expose = true;
    window.render_mode = xf::kRenderRetained;
    qtest::open_olvix_window(window);
    ASSERT_NE(g_display, nullptr);
  }
};

// What the view must show after sample `count` with `rows` table rows asked for.
void expect_view(long count, long rows) {
  const size_t shown = std::min(static_cast<size_t>(count), kGraphWindow);
  ASSERT_EQ(g_graph->series.size(), 2u);
  for (const XGraph::Series& s : g_graph->series) ASSERT_EQ(s.values.size(), shown);
  ASSERT_EQ(g_graph->labels.size(), shown);
  ASSERT_EQ(g_graph->series[0].values.back(), g_hist_thp.back());
  ASSERT_EQ(g_graph->series[1].values.back(), g_hist_anon.back());
  ASSERT_EQ(g_graph->series[1].values.front(), g_hist_anon[static_cast<size_t>(count) - shown]);
  const long want_rows = std::min(count, rows);
  ASSERT_EQ(static_cast<long>(g_table->rows.size()), want_rows);
  ASSERT_EQ(g_table->rows.back()[0], std::to_string(count));
  ASSERT_EQ(g_table->rows.front()[0], std::to_string(count - want_rows + 1));
  ASSERT_EQ(g_pools_table->rows.size(), g_pools.size());
  ASSERT_EQ(g_summary_label->text, summary_label_text());
}

size_t bytes_of_one_refresh() {
  g_new_bytes = 0;
  g_count_news = true;
  refresh_view();
  g_count_news = false;
  return g_new_bytes;
}

// A refresh copies only the shown tail of the histories: with 100,000 samples it allocates
// what it allocates with 200.
TEST_F(Soak, RefreshCostDoesNotGrowWithTheHistory) {
  reset_state();
  g_live = true;
  g_top_entry->set_text("20");
  g_pools = example_pools(0);
  const Huge h = example_reading(2);
  for (long i = 0; i < 200; ++i) record_sample(&h, 2.0 * static_cast<double>(i));
  refresh_view();
  const size_t short_history = bytes_of_one_refresh();
  for (long i = 200; i < kSamples; ++i) record_sample(&h, 2.0 * static_cast<double>(i));
  refresh_view();
  const size_t long_history = bytes_of_one_refresh();
  std::printf("soak: one refresh allocates %zu bytes with 200 samples, %zu with %ld\n",
              short_history, long_history, kSamples);
  EXPECT_GT(short_history, 0u);
  EXPECT_LE(long_history, short_history + 256);
}

TEST_F(Soak, HundredThousandSamplesStayBounded) {
  // An empty store without spare capacity left by an earlier test.
  reset_state();
  std::vector<Sample>().swap(g_samples);
  std::vector<double>().swap(g_hist_thp);
  std::vector<double>().swap(g_hist_anon);
  g_live = true;
  g_top_entry->set_text("20");
  g_pools = example_pools(4);
  refresh_view();
  const size_t heap_before = heap_in_use();
  long rows = 20;
  for (long i = 0; i < kSamples; ++i) {
    const Huge h = reading(i);
    record_sample(&h, 2.0 * static_cast<double>(i));
    refresh_view();
    // The entry's row count changes now and then, as the user would change it.
    if (i % 25000 == 24999) {
      static const char* const kTexts[] = {"500", "abc", "7", "20"};
      static const long kRows[] = {100, 1, 7, 20};
      const int k = static_cast<int>(i / 25000);
      g_top_entry->set_text(kTexts[k]);
      rows = kRows[k];
      refresh_view();
    }
    if (i % 997 == 0 || i + 1 == kSamples) {
      ASSERT_NO_FATAL_FAILURE(expect_view(i + 1, rows)) << i;
    }
    if (i % 10000 == 9999) draw_all();
  }
  const size_t heap_after = heap_in_use();
  EXPECT_EQ(g_snap_index, kSamples);
  EXPECT_EQ(g_samples.size(), static_cast<size_t>(kSamples));

  // Growth per sample against the store's own bytes: one Sample, two doubles and the bar's
  // heap block, with room for the vectors' spare capacity (they at most double).
  const double per_sample =
      (static_cast<double>(heap_after) - static_cast<double>(heap_before)) / kSamples;
  const double own = sizeof(Sample) + 2 * sizeof(double) + 48;
  std::printf(
      "soak: %ld samples, heap %zu -> %zu bytes, %.1f bytes per sample "
      "(sizeof(Sample) %zu)\n",
      kSamples, heap_before, heap_after, per_sample, sizeof(Sample));
  RecordProperty("bytes_per_sample", std::to_string(per_sample));
  EXPECT_GT(per_sample, 0.0);
  EXPECT_LE(per_sample, 2 * own) << "the heap grows faster than the store";

  // Refreshing without new samples must not grow the heap at all.
  const size_t heap_steady = heap_in_use();
  for (int i = 0; i < 2000; ++i) refresh_view();
  draw_all();
  const long growth = static_cast<long>(heap_in_use()) - static_cast<long>(heap_steady);
  std::printf("soak: 2000 refreshes without samples: heap %+ld bytes\n", growth);
  EXPECT_LE(growth, 64 * 1024) << "refresh_view leaks";
  ASSERT_NO_FATAL_FAILURE(expect_view(kSamples, rows));
}

}  // namespace
