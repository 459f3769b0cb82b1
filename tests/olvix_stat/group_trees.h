// Control-group trees written from the kernel's documented file formats (cgroup-v2.rst's
// memory.stat and hugetlb files, cgroup-v1's memory.stat and hugetlb.<size>.*), for the tests
// and the benchmark: one group's files of either version, and the bytes the kernel writes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tests/support/tempdir.h"

namespace group_tree {

constexpr int64_t kMiB = 1048576;
// v1's "no limit": the page counter's largest value in 4 KiB pages, in bytes.
constexpr int64_t kV1NoLimit = 9223372036854771712;

// One hugetlb size of a group; limit -1 for "max".
struct Hugetlb {
  int64_t usage = 0, reserved = 0, limit = -1, reserved_limit = -1;
  int64_t hits = 0, hits_local = 0, max_usage = 0;
};

struct Group {
  int64_t anon_thp = 0, file_thp = 0, shmem_thp = 0, thp_fault_alloc = 0;
  int64_t rss_huge = 0, total_rss_huge = 0;  // v1
  std::map<std::string, Hugetlb> hugetlb;    // by the kernel's size name, "2MB"
};

// v2's memory.stat as the kernel writes it (its keys in order; the THP ones among them).
inline std::string v2_memory_stat(const Group& g) {
  std::string s =
      "anon 1466368\nfile 45056\nkernel 1671168\nkernel_stack 49152\n"
      "pagetables 98304\nsec_pagetables 0\npercpu 480\nsock 0\nvmalloc 0\n"
      "shmem 0\nzswap 0\nzswapped 0\nfile_mapped 0\nfile_dirty 0\n"
      "file_writeback 0\nswapcached 0\n";
  s += "anon_thp " + std::to_string(g.anon_thp) + "\n";
  s += "file_thp " + std::to_string(g.file_thp) + "\n";
  s += "shmem_thp " + std::to_string(g.shmem_thp) + "\n";
  s += "inactive_anon 1437696\nactive_anon 28672\nunevictable 0\nslab 1323488\n"
       "pgscan 0\npgsteal 0\npgfault 1292\npgmajfault 0\nthp_fault_alloc " +
       std::to_string(g.thp_fault_alloc) +
       "\nthp_collapse_alloc 0\nthp_swpout 0\nthp_swpout_fallback 0\n";
  return s;
}

// v1's memory.stat: the group's own counters, then the total_ ones of its subtree.
inline std::string v1_memory_stat(const Group& g) {
  return "cache 15978496\nrss 9150464\nrss_huge " + std::to_string(g.rss_huge) +
         "\nshmem 0\nmapped_file 0\npgfault 38079\nhierarchical_memory_limit " +
         std::to_string(kV1NoLimit) + "\ntotal_cache 5675835392\ntotal_rss 575066112\n" +
         "total_rss_huge " + std::to_string(g.total_rss_huge) + "\ntotal_shmem 0\n";
}

inline std::string limit_text(int64_t v, bool v1) {
  if (v < 0) return v1 ? std::to_string(kV1NoLimit) + "\n" : "max\n";
  return std::to_string(v) + "\n";
}

// Writes the files of group folder dir (its path under the tree) of version 1 or 2; memory
// and hugetlb say which controllers' files it holds.
inline bool write_group(const std::string& dir, const Group& g, int version, bool memory,
                        bool hugetlb) {
  bool ok = qtest::write_file(dir + "/cgroup.procs", "");
  if (memory)
    ok &= qtest::write_file(dir + "/memory.stat",
                            version == 2 ? v2_memory_stat(g) : v1_memory_stat(g));
  if (!hugetlb) return ok;
  for (const auto& [size, h] : g.hugetlb) {
    std::string p = dir + "/hugetlb." + size;
    auto n = [](int64_t v) { return std::to_string(v) + "\n"; };
    if (version == 2) {
      ok &= qtest::write_file(p + ".current", n(h.usage));
      ok &= qtest::write_file(p + ".max", limit_text(h.limit, false));
      ok &= qtest::write_file(p + ".rsvd.current", n(h.reserved));
      ok &= qtest::write_file(p + ".rsvd.max", limit_text(h.reserved_limit, false));
      ok &= qtest::write_file(p + ".events", "max " + n(h.hits));
      ok &= qtest::write_file(p + ".events.local", "max " + n(h.hits_local));
      ok &= qtest::write_file(p + ".numa_stat",
                              "total=" + std::to_string(h.usage) + " N0=" + n(h.usage));
    } else {
      ok &= qtest::write_file(p + ".usage_in_bytes", n(h.usage));
      ok &= qtest::write_file(p + ".limit_in_bytes", limit_text(h.limit, true));
      ok &= qtest::write_file(p + ".max_usage_in_bytes", n(h.max_usage));
      ok &= qtest::write_file(p + ".failcnt", n(h.hits));
      ok &= qtest::write_file(p + ".rsvd.usage_in_bytes", n(h.reserved));
      ok &= qtest::write_file(p + ".rsvd.limit_in_bytes", limit_text(h.reserved_limit, true));
      ok &= qtest::write_file(p + ".rsvd.max_usage_in_bytes", n(h.reserved));
      ok &= qtest::write_file(p + ".rsvd.failcnt", "0\n");
    }
  }
  return ok;
}

// The hugetlb sizes of a group with nothing charged: 2MB and 1GB, unlimited.
inline Group quiet_group() {
  Group g;
  g.hugetlb["2MB"] = Hugetlb{};
  g.hugetlb["1GB"] = Hugetlb{};
  return g;
}

}  // namespace group_tree
