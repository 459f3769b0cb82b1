// The report block and the fixed lines of olvix's standard output. A block is written with
// formatted writes and one flush, so that a pipe reader sees whole blocks at once. Once a
// write fails (the reader has gone), standard output is left alone for good.
#include "olvix/report.h"

#include <cstdio>

namespace {
constexpr int kBarWidth = 30;

// Set when a write to standard output failed: no more text goes there, and no message
// about it either (the window, the log and the commands go on).
bool g_stdout_gone = false;

void flush_stdout() {
  if (fflush(stdout) != 0 || ferror(stdout)) g_stdout_gone = true;
}

void put_line(const char* line, bool flush) {
  if (g_stdout_gone) return;
  fputs(line, stdout);
  if (flush) flush_stdout();
}
}  // namespace

std::string bar_str(double fraction) {
  double n = fraction * kBarWidth + 0.5;
  // Clamped before the conversion to int, which is undefined outside int's range (and NaN).
  int filled = n >= kBarWidth ? kBarWidth : n >= 0 ? static_cast<int>(n) : 0;
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
}

void print_block(const Huge* h, const std::vector<PoolInfo>* pools, bool pools_ok) {
  if (g_stdout_gone) return;
  printf("explicit huge pages (hugetlb pool, size %ld kB):\n", h->size_kb);
  if (h->total != 0) {
    long used = huge_used(*h);
    double fraction =
        h->total > 0 ? static_cast<double>(used) / static_cast<double>(h->total) : 0.0;
    printf("  total %ld  free %ld  used %ld  reserved %ld  surplus %ld  (%.1f%% used) %s\n",
           h->total, h->free, used, h->rsvd, h->surp, fraction * 100, bar_str(fraction).c_str());
    printf("  Hugetlb memory: %ld kB\n", h->hugetlb_kb);
  } else {
    fputs(
        "  no huge pages preallocated (HugePages_Total 0) \xE2\x80\x94"
        " the pool is empty on this host\n",
        stdout);
  }
  fputs("transparent huge pages (THP, 2 MiB pages mapped by the kernel):\n", stdout);
  printf("  AnonHugePages %8ld kB   ShmemHugePages %8ld kB   FileHugePages %8ld kB\n", h->anon_kb,
         h->shmem_kb, h->file_kb);
  long thp_kb = huge_thp_kb(*h);
  printf("  THP total: %ld kB (%.1f MiB)\n", thp_kb, static_cast<double>(thp_kb) * 0.0009765625);
  if (!pools_ok) {
    fputs("  (no per-size pools: /sys/kernel/mm/hugepages not present)\n", stdout);
  } else if (pools->empty()) {
    fputs("  (no per-size pools listed under /sys/kernel/mm/hugepages)\n", stdout);
  } else {
    fputs("per-size pools (/sys/kernel/mm/hugepages):\n", stdout);
    for (const PoolInfo& p : *pools)
      printf("  %-22s total %ld  free %ld\n", p.name.c_str(), p.total, p.free);
  }
  flush_stdout();
}

void print_no_meminfo() {
  put_line("olvix: /proc/meminfo is not available; no huge-page data\n", true);
}
void print_separator() { put_line("---\n", true); }
void print_lost_meminfo() { put_line("olvix: lost /proc/meminfo; stopping\n", true); }
void print_stop_line(const std::string& line) { put_line((line + "\n").c_str(), true); }
void print_selftest_start() { put_line("olvix --selftest\n", false); }
void print_selftest_ok() { put_line("SELFTEST OK\n", true); }
void print_selftest_mock() { put_line("/proc/meminfo unreadable; using mock counters\n", false); }
void print_selftest_ok_mock() { put_line("SELFTEST OK (mock)\n", true); }
void print_example_done() {
  put_line("example: ok (8 samples, synthetic huge-page sequence)\n", true);
}
void print_cannot_open_display() { fputs("olvix: cannot open display\n", stderr); }
