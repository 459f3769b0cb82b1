// Recording samples, the status and info label texts, the store's reset, the summary
// numbers and texts, and the monotonic clock.
#include "olvix/samples.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "olvix/labels_internal.h"
#include "olvix/report.h"

namespace {

// A clean store and watch state with the three labels attached; detached afterwards.
class Store : public testing::Test {
 protected:
  Store() {
    reset_state();
    g_tracking = g_live = false;
    g_start = 0.0;
    g_status_label = &status_;
    g_info_label = &info_;
    g_summary_label = &summary_;
  }
  ~Store() override {
    g_status_label = g_info_label = g_summary_label = nullptr;
    reset_state();
  }

  // A reading with the pool counts and the THP kB split over anon, shmem and file.
  static Huge reading(long total, long free, long anon_kb, long shmem_kb = 0, long file_kb = 0) {
    Huge h;
    h.total = total;
    h.free = free;
    h.anon_kb = anon_kb;
    h.shmem_kb = shmem_kb;
    h.file_kb = file_kb;
    h.size_kb = 2048;
    h.valid = 1;
    return h;
  }

  OlvixLabel status_ = olvix_detached_label(), info_ = olvix_detached_label(),
             summary_ = olvix_detached_label();
};

struct RecordCase {
  const char* name;
  Huge h;
  long used;
  double used_pct;
  std::string bar;
  const char* status;
};

TEST_F(Store, RecordSampleCases) {
  const RecordCase cases[] = {
      {"quarter", reading(1024, 896, 65536, 65536, 65536), 128, 12.5, bar_str(0.125),
       "sample 1: pool used 12.5% (128/1024 pages), THP 192.0 MiB"},
      {"empty pool", reading(0, 7, 2048), 0, -1.0, "-",
       "sample 1: pool empty (Total 0), THP 2.0 MiB"},
      {"negative total", reading(-1, 0, 0, 0, 1536), 0, -1.0, "-",
       "sample 1: pool empty (Total 0), THP 1.5 MiB"},
      {"full", reading(8, 0, 0), 8, 100.0, bar_str(1.0),
       "sample 1: pool used 100.0% (8/8 pages), THP 0.0 MiB"},
      {"selftest", selftest_reading(), 3, 37.5, "[###########...................]",
       "sample 1: pool used 37.5% (3/8 pages), THP 6.0 MiB"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    status_.sel_start = 2;
    status_.sel_end = 5;
    record_sample(&c.h, 0.0);
    ASSERT_EQ(g_samples.size(), 1u);
    const Sample& s = g_samples[0];
    EXPECT_EQ(s.index, 1);
    EXPECT_EQ(s.t, 0.0);
    EXPECT_EQ(s.total, c.h.total);
    EXPECT_EQ(s.used, c.used);
    EXPECT_DOUBLE_EQ(s.used_pct, c.used_pct);
    EXPECT_EQ(s.bar, c.bar);
    EXPECT_DOUBLE_EQ(s.thp_mib, (c.h.anon_kb + c.h.shmem_kb + c.h.file_kb) / 1024.0);
    EXPECT_DOUBLE_EQ(s.anon_mib, c.h.anon_kb / 1024.0);
    EXPECT_DOUBLE_EQ(s.shmem_mib, c.h.shmem_kb / 1024.0);
    EXPECT_DOUBLE_EQ(s.file_mib, c.h.file_kb / 1024.0);
    EXPECT_EQ(status_.text, c.status);
    EXPECT_EQ(status_.sel_start, -1);
    EXPECT_EQ(status_.sel_end, -1);
  }
}

TEST_F(Store, SamplesAndHistoriesGrowTogether) {
  for (int i = 0; i < kExampleSteps; i++) {
    Huge h = example_reading(i);
    record_sample(&h, i * 0.5);
  }
  ASSERT_EQ(g_snap_index, kExampleSteps);
  ASSERT_EQ(g_samples.size(), (size_t)kExampleSteps);
  ASSERT_EQ(g_hist_thp.size(), (size_t)kExampleSteps);
  ASSERT_EQ(g_hist_anon.size(), (size_t)kExampleSteps);
  for (int i = 0; i < kExampleSteps; i++) {
    EXPECT_EQ(g_samples[i].index, i + 1);
    EXPECT_EQ(g_samples[i].t, i * 0.5);
    EXPECT_EQ(g_hist_thp[i], g_samples[i].thp_mib);
    EXPECT_EQ(g_hist_anon[i], g_samples[i].anon_mib);
  }
  EXPECT_EQ(status_.text, "sample 8: pool used 37.5% (384/1024 pages), THP 196.0 MiB");
}

TEST_F(Store, ResetEmptiesStoreAndPoolsOnly) {
  Huge h = example_reading(0);
  record_sample(&h, 0.0);
  g_pools = example_pools(0);
  g_tracking = g_live = true;
  g_start = 12.0;
  std::string status = status_.text;
  reset_state();
  EXPECT_TRUE(g_samples.empty());
  EXPECT_TRUE(g_hist_thp.empty());
  EXPECT_TRUE(g_hist_anon.empty());
  EXPECT_TRUE(g_pools.empty());
  EXPECT_EQ(g_snap_index, 0);
  EXPECT_TRUE(g_tracking);
  EXPECT_TRUE(g_live);
  EXPECT_EQ(g_start, 12.0);
  EXPECT_EQ(status_.text, status);
  EXPECT_EQ(summary_label_text(), "(no samples yet)");
  record_sample(&h, 0.0);
  EXPECT_EQ(g_samples[0].index, 1);
}

TEST_F(Store, InfoLabelTexts) {
  struct {
    Huge h;
    const char* text;
  } cases[] = {
      {selftest_reading(), "pool: total 8 free 5 used 3 (37.5%) | THP total 6144 kB (6.0 MiB)"},
      {reading(0, 5, 1024, 512), "pool: no huge pages preallocated (Total 0) | THP total 1536 kB (1.5 MiB)"},
      {reading(-1, 0, 0), "pool: total -1 free 0 used -1 (0.0%) | THP total 0 kB (0.0 MiB)"},
      {reading(3, -1, 0), "pool: total 3 free -1 used 4 (133.3%) | THP total 0 kB (0.0 MiB)"},
  };
  for (auto& c : cases) {
    info_.sel_start = 0;
    info_.sel_end = 3;
    set_info_label(&c.h);
    EXPECT_EQ(info_.text, c.text);
    EXPECT_EQ(info_.sel_start, -1);
    EXPECT_EQ(info_.sel_end, -1);
  }
}

TEST_F(Store, NullLabelsAreSkipped) {
  g_status_label = g_info_label = g_summary_label = nullptr;
  const std::string status_before = status_.text, info_before = info_.text;
  Huge h = selftest_reading();
  record_sample(&h, 1.0);
  set_info_label(&h);
  set_label_text(nullptr, "x");
  EXPECT_EQ(g_snap_index, 1);
  EXPECT_EQ(status_.text, status_before);
  EXPECT_EQ(info_.text, info_before);
}

struct SummaryCase {
  const char* name;
  std::vector<Huge> readings;
  bool live;
  const char* label;
  const char* stop;
};

TEST_F(Store, SummaryTexts) {
  const SummaryCase cases[] = {
      {"none", {}, true, "(no samples yet)",
       "olvix: stopped after 0 samples; mean THP 0.00 MiB; pool empty"},
      // used_pct 10, -1, 30 and thp_mib 1, 2, 3
      {"mixed live", {reading(10, 9, 1024), reading(0, 0, 2048), reading(10, 7, 0, 1024, 2048)},
       true, "live: 3 samples; mean THP 2.00 MiB; mean pool used 20.00%",
       "olvix: stopped after 3 samples; mean THP 2.00 MiB; mean pool used 20.00%"},
      {"mixed mock", {reading(10, 9, 1024), reading(0, 0, 2048), reading(10, 7, 0, 1024, 2048)},
       false, "mock: 3 samples; mean THP 2.00 MiB; mean pool used 20.00%",
       "olvix: stopped after 3 samples; mean THP 2.00 MiB; mean pool used 20.00%"},
      {"all empty", {reading(0, 0, 512), reading(-1, 0, 0)}, true,
       "live: 2 samples; mean THP 0.25 MiB; pool empty",
       "olvix: stopped after 2 samples; mean THP 0.25 MiB; pool empty"},
      {"zero used counts", {reading(4, 4, 0)}, false,
       "mock: 1 samples; mean THP 0.00 MiB; mean pool used 0.00%",
       "olvix: stopped after 1 samples; mean THP 0.00 MiB; mean pool used 0.00%"},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    g_live = c.live;
    for (const Huge& h : c.readings) record_sample(&h, 0.0);
    EXPECT_EQ(summary_label_text(), c.label);
    EXPECT_EQ(stop_line_text(), c.stop);
  }
}

TEST_F(Store, SummaryNumbers) {
  const Huge readings[] = {reading(10, 9, 1024), reading(0, 0, 2048), reading(10, 7, 3072)};
  for (const Huge& h : readings) record_sample(&h, 0.0);
  SummaryNumbers n = summary_numbers();
  EXPECT_EQ(n.count, 3);
  EXPECT_DOUBLE_EQ(n.mean_thp, 2.0);
  EXPECT_TRUE(n.has_pool);
  EXPECT_DOUBLE_EQ(n.mean_pool_used, 20.0);
}

TEST(Clock, MonotonicSeconds) {
  double a = now_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  double b = now_seconds();
  EXPECT_GE(b - a, 0.025);
  EXPECT_LT(b - a, 30.0);
}

}  // namespace
