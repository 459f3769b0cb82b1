// The usage bar, the report block byte for byte, and the fixed lines olvix prints.
#include "olvix/report.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/capture.h"

#ifdef _WIN32
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

std::string bar(int filled) {
  return "[" + std::string(filled, '#') + std::string(30 - filled, '.') + "]";
}

struct BarCase {
  double fraction;
  int filled;
};

TEST(BarStr, Cases) {
  const double inf = std::numeric_limits<double>::infinity();
  const BarCase cases[] = {
      {0, 0},      {1, 30},     {1.5, 30},  {-0.2, 0},         {0.0166, 0}, {0.0167, 1},
      {0.5, 15},   {0.375, 11}, {0.125, 4}, {0.999, 30},       {0.98, 29},  {-1e300, 0},
      {1e300, 30}, {inf, 30},   {-inf, 0},  {std::nan(""), 0},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.fraction);
    std::string b = bar_str(c.fraction);
    EXPECT_EQ(b.size(), 32u);
    EXPECT_EQ(b, bar(c.filled));
  }
}

std::string block(const Huge& h, const std::vector<PoolInfo>& pools, bool pools_ok) {
  return qtest::capture_stdout([&] { print_block(&h, &pools, pools_ok); });
}

const char kThpHeading[] = "transparent huge pages (THP, 2 MiB pages mapped by the kernel):\n";
const char kNotPresent[] = "  (no per-size pools: /sys/kernel/mm/hugepages not present)\n";

TEST(PrintBlock, SelftestReadingWithoutPools) {
  EXPECT_EQ(block(selftest_reading(), {}, false),
            "explicit huge pages (hugetlb pool, size 2048 kB):\n"
            "  total 8  free 5  used 3  reserved 1  surplus 0  (37.5% used) "
            "[###########...................]\n"
            "  Hugetlb memory: 16384 kB\n"
            "transparent huge pages (THP, 2 MiB pages mapped by the kernel):\n"
            "  AnonHugePages     4096 kB   ShmemHugePages        0 kB   FileHugePages     2048 kB\n"
            "  THP total: 6144 kB (6.0 MiB)\n"
            "  (no per-size pools: /sys/kernel/mm/hugepages not present)\n");
}

TEST(PrintBlock, ExampleStepWithPools) {
  EXPECT_EQ(
      block(example_reading(4), example_pools(4), true),
      "explicit huge pages (hugetlb pool, size 2048 kB):\n"
      "  total 1024  free 256  used 768  reserved 32  surplus 0  (75.0% used) " +
          bar(23) +
          "\n"
          "  Hugetlb memory: 2097152 kB\n" +
          kThpHeading +
          "  AnonHugePages    32768 kB   ShmemHugePages     4096 kB   FileHugePages   180224 kB\n"
          "  THP total: 217088 kB (212.0 MiB)\n"
          "per-size pools (/sys/kernel/mm/hugepages):\n"
          "  hugepages-2048kB       total 1024  free 256\n"
          "  hugepages-1048576kB    total 2  free 2\n");
}

TEST(PrintBlock, EmptyPoolWritesEmDashLine) {
  Huge h = selftest_reading();
  h.total = 0;
  h.free = 0;
  h.hugetlb_kb = 4096;  // not shown without a pool
  EXPECT_EQ(
      block(h, {}, true),
      "explicit huge pages (hugetlb pool, size 2048 kB):\n"
      "  no huge pages preallocated (HugePages_Total 0) \xE2\x80\x94"
      " the pool is empty on this host\n" +
          std::string(kThpHeading) +
          "  AnonHugePages     4096 kB   ShmemHugePages        0 kB   FileHugePages     2048 kB\n"
          "  THP total: 6144 kB (6.0 MiB)\n"
          "  (no per-size pools listed under /sys/kernel/mm/hugepages)\n");
}

TEST(PrintBlock, NegativeTotalAndOddPools) {
  Huge h;
  h.total = -1;
  h.free = 0;
  h.size_kb = 2048;
  h.hugetlb_kb = 7;
  std::vector<PoolInfo> pools = {{"hugepages-2048kB-with-a-long-suffix", 12, -1},
                                 {"exactly-22-characters!", 0, 0}};
  EXPECT_EQ(
      block(h, pools, true),
      "explicit huge pages (hugetlb pool, size 2048 kB):\n"
      "  total -1  free 0  used -1  reserved 0  surplus 0  (0.0% used) " +
          bar(0) +
          "\n"
          "  Hugetlb memory: 7 kB\n" +
          kThpHeading +
          "  AnonHugePages        0 kB   ShmemHugePages        0 kB   FileHugePages        0 kB\n"
          "  THP total: 0 kB (0.0 MiB)\n"
          "per-size pools (/sys/kernel/mm/hugepages):\n"
          "  hugepages-2048kB-with-a-long-suffix total 12  free -1\n"
          "  exactly-22-characters! total 0  free 0\n");
}

TEST(PrintBlock, PoolsNotReadIgnoresList) {
  std::string out = block(example_reading(0), example_pools(0), false);
  EXPECT_NE(out.find(kNotPresent), std::string::npos);
  EXPECT_EQ(out.find("per-size pools ("), std::string::npos);
  EXPECT_EQ(out.find("hugepages-2048kB"), std::string::npos);
}

// Absurd counters still print (saturated), without undefined arithmetic.
TEST(PrintBlock, ExtremeCounters) {
  Huge h;
  h.total = LONG_MAX;
  h.free = LONG_MIN;
  h.anon_kb = LONG_MAX;
  h.file_kb = LONG_MAX;
  std::string out = block(h, {}, true);
  std::string max = std::to_string(LONG_MAX);
  EXPECT_NE(out.find("  total " + max + "  free " + std::to_string(LONG_MIN) + "  used " + max +
                     "  reserved 0  surplus 0  (100.0% used) " + bar(30) + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  THP total: " + max + " kB ("), std::string::npos) << out;
}

struct LineCase {
  const char* name;
  std::function<void()> print;
  std::string text;
  bool flushes;  // ends a unit of output: must reach the file descriptor by itself
};

// Each fixed line, and that the lines ending a unit of output are flushed by the call
// itself: the position of fd 1 right after the call shows what reached the file.
TEST(PrintedLines, TextsAndFlushes) {
  const LineCase cases[] = {
      {"no meminfo", print_no_meminfo, "olvix: /proc/meminfo is not available; no huge-page data\n",
       true},
      {"separator", print_separator, "---\n", true},
      {"lost", print_lost_meminfo, "olvix: lost /proc/meminfo; stopping\n", true},
      {"stop",
       [] { print_stop_line("olvix: stopped after 2 samples; mean THP 1.00 MiB; pool empty"); },
       "olvix: stopped after 2 samples; mean THP 1.00 MiB; pool empty\n", true},
      {"selftest start", print_selftest_start, "olvix --selftest\n", false},
      {"selftest ok", print_selftest_ok, "SELFTEST OK\n", true},
      {"selftest mock", print_selftest_mock, "/proc/meminfo unreadable; using mock counters\n",
       false},
      {"selftest ok mock", print_selftest_ok_mock, "SELFTEST OK (mock)\n", true},
      {"example done", print_example_done,
       "example: ok (8 samples, synthetic huge-page sequence)\n", true},
      {"block",
       [] {
         Huge h = selftest_reading();
         print_block(&h, nullptr, false);
       },
       "", true},  // the block's text is checked above; here only its flush
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    long reached = -1;
    std::string out = qtest::capture_stdout([&] {
      c.print();
      reached = (long)lseek(1, 0, SEEK_CUR);
    });
    if (!c.text.empty()) {
      EXPECT_EQ(out, c.text);
    }
    EXPECT_FALSE(out.empty());
    if (c.flushes) {
      EXPECT_EQ(reached, (long)out.size());
    }
  }
}

TEST(PrintedLines, CannotOpenDisplayGoesToStandardError) {
  std::string err;
  std::string out = qtest::capture_stdout(
      [&] { err = qtest::capture_stderr([] { print_cannot_open_display(); }); });
  EXPECT_EQ(err, "olvix: cannot open display\n");
  EXPECT_EQ(out, "");
}

#ifndef _WIN32
// Standard output whose reader has gone: the failed write ends all text output, so even a
// new reader on the same descriptor gets nothing more (no half blocks, no repeated failures).
// In a child process: the state is for the life of the process.
// Exits 0 when nothing reached the second reader.
[[noreturn]] void print_after_reader_gone() {
  signal(SIGPIPE, SIG_IGN);
  int gone[2];
  int fresh[2];
  if (pipe(gone) != 0 || pipe(fresh) != 0) _exit(2);
  close(gone[0]);
  dup2(gone[1], 1);
  Huge h = selftest_reading();
  print_block(&h, nullptr, false);  // fails: nobody reads
  dup2(fresh[1], 1);
  close(fresh[1]);
  print_separator();
  print_block(&h, nullptr, false);
  print_selftest_start();
  print_selftest_ok();
  print_stop_line("olvix: stopped");
  close(1);
  char c;
  _exit(read(fresh[0], &c, 1) == 0 ? 0 : 1);  // end of file at once: nothing was written
}

TEST(PrintedLines, NothingMoreAfterAFailedWrite) {
  EXPECT_EXIT(print_after_reader_gone(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
