// One reading of the kernel's huge-page counters (/proc/meminfo) and the per-size pools
// (/sys/kernel/mm/hugepages), the kernel paths they are read from, and the built-in
// synthetic readings of the example data and the selftest. The line scanner of
// kernel_text/scan.h reads them, and olvix's CSV columns.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kernel_text/scan.h"

struct Huge {
  long total = 0;       // HugePages_Total, pages; -1 until the key has been seen
  long free = 0;        // HugePages_Free
  long rsvd = 0;        // HugePages_Rsvd
  long surp = 0;        // HugePages_Surp
  long size_kb = 0;     // Hugepagesize
  long hugetlb_kb = 0;  // Hugetlb
  long anon_kb = 0;     // AnonHugePages
  long shmem_kb = 0;    // ShmemHugePages
  long file_kb = 0;     // FileHugePages
  int valid = 0;        // 1 after a successful read
};

struct PoolInfo {
  std::string name;  // directory entry, e.g. "hugepages-2048kB"
  long total = 0;    // nr_hugepages, >= 0 in a stored record
  long free = -1;    // free_hugepages, -1 when unreadable
};

// The pools of the latest reading.
extern std::vector<PoolInfo> g_pools;

// Where the readers look. Defaults are the kernel's files; tests and replays point them
// elsewhere.
struct KernelPaths {
  std::string meminfo = "/proc/meminfo";
  std::string hugepages = "/sys/kernel/mm/hugepages";
};
KernelPaths& kernel_paths();

// Applies OLVIX_MEMINFO and OLVIX_HUGEPAGES (when set and not empty) to kernel_paths().
void kernel_paths_from_env();

// 0 with a valid reading in *out; -1 when the file cannot be opened (*out untouched) or has
// no HugePages_Total line (*out holds what was parsed, total -1, valid 0).
int read_huge(Huge* out);

// Appends the pools found and returns 0; -1 without touching *out when the directory
// cannot be opened.
int read_pools(std::vector<PoolInfo>* out);

// Derived quantities, saturating instead of overflowing on absurd counters.
long huge_used(const Huge& h);    // total - free
long huge_thp_kb(const Huge& h);  // anon_kb + shmem_kb + file_kb

// The example data: kExampleSteps synthetic readings; step is clamped to 0..kExampleSteps-1.
constexpr int kExampleSteps = 8;
Huge example_reading(int step);
std::vector<PoolInfo> example_pools(int step);

// The fixed reading the selftest prints when /proc/meminfo cannot be read.
Huge selftest_reading();
