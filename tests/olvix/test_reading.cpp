// Taking a reading from a temporary kernel tree: what each use prints and what it records,
// and a missing /proc/meminfo that leaves everything as it was.
#include "olvix/reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "olvix/labels_internal.h"
#include "olvix/report.h"
#include "olvix/samples.h"
#include "tests/olvix/kernel_tree.h"
#include "tests/support/capture.h"

namespace {

constexpr const char* kMeminfo =
    "AnonHugePages:     4096 kB\nShmemHugePages:        0 kB\nFileHugePages:         0 kB\n"
    "HugePages_Total:       8\nHugePages_Free:        6\nHugePages_Rsvd:        1\n"
    "HugePages_Surp:        0\nHugepagesize:       2048 kB\nHugetlb:           16384 kB\n";

class Reading : public KernelTree {
 protected:
  Reading() {
    reset_state();
    g_start = 0.0;
    set_label_text(&info_, "");
    g_info_label = &info_;
  }
  ~Reading() override {
    g_info_label = nullptr;
    reset_state();
  }

  // The block print_block writes for the tree's files.
  static std::string expected_block() {
    Huge h;
    EXPECT_EQ(read_huge(&h), 0);
    std::vector<PoolInfo> pools;
    const bool pools_ok = read_pools(&pools) == 0;
    return qtest::capture_stdout([&] { print_block(&h, &pools, pools_ok); });
  }

  void write_tree() {
    ASSERT_TRUE(qtest::write_file(kernel_paths().meminfo, kMeminfo));
    ASSERT_TRUE(qtest::make_hugepages_tree(kernel_paths().hugepages,
                                           {{"hugepages-2048kB", "8", "6"}}));
  }

  OlvixLabel info_ = olvix_detached_label();
};

TEST_F(Reading, EachUsePrintsTheBlockAndRecordsOnlyForTheWatch) {
  write_tree();
  const std::string block = expected_block();
  ASSERT_NE(block, "");
  const std::vector<PoolInfo> pools = {{"hugepages-2048kB", 8, 6}};

  std::string out = qtest::capture_stdout([] { EXPECT_TRUE(take_reading(ReadingUse::kPrintOnly)); });
  EXPECT_EQ(out, block);
  EXPECT_EQ(g_snap_index, 0);
  EXPECT_TRUE(g_pools.empty());
  EXPECT_EQ(info_.text, "");

  out = qtest::capture_stdout([] { EXPECT_TRUE(take_reading(ReadingUse::kStartWatch)); });
  EXPECT_EQ(out, block);
  ASSERT_EQ(g_snap_index, 1);
  EXPECT_EQ(g_samples[0].t, 0.0);
  EXPECT_GT(g_start, 0.0);
  EXPECT_EQ(g_pools, pools);
  EXPECT_NE(info_.text, "");

  g_start -= 4.0;  // the watch started four seconds ago
  out = qtest::capture_stdout([] { EXPECT_TRUE(take_reading(ReadingUse::kTick)); });
  EXPECT_EQ(out, block);
  ASSERT_EQ(g_snap_index, 2);
  EXPECT_GE(g_samples[1].t, 4.0);
  EXPECT_LT(g_samples[1].t, 60.0);
}

TEST_F(Reading, MissingMeminfoPrintsAndChangesNothing) {
  for (ReadingUse use : {ReadingUse::kPrintOnly, ReadingUse::kStartWatch, ReadingUse::kTick}) {
    g_pools = {{"earlier", 1, 1}};
    const std::string out = qtest::capture_stdout([&] { EXPECT_FALSE(take_reading(use)); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(g_snap_index, 0);
    EXPECT_EQ(g_start, 0.0);
    EXPECT_EQ(g_pools, (std::vector<PoolInfo>{{"earlier", 1, 1}}));
    EXPECT_EQ(info_.text, "");
  }
}

TEST_F(Reading, PrintReadingUsesTheGivenReadingAndTheTreesPools) {
  write_tree();
  const Huge h = selftest_reading();
  std::vector<PoolInfo> pools;
  ASSERT_EQ(read_pools(&pools), 0);
  const std::string want = qtest::capture_stdout([&] { print_block(&h, &pools, true); });
  EXPECT_EQ(qtest::capture_stdout([&] { print_reading(h); }), want);
  EXPECT_EQ(g_snap_index, 0);
}

}  // namespace
