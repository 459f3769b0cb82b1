// A small kernel tree for olvix-stat --root: two hugetlb sizes on two nodes, THP settings,
// two multi-size THP sizes, vmstat counters and one process, written from one table of
// values, and the exact series olvix-stat must export for it.
#pragma once

#include <map>
#include <string>

namespace stat_test {

// The tree's numbers; change one and write_tree again to move the machine on.
struct TreeValues {
  long long pages_2m_total = 16, pages_2m_free = 12, pages_2m_reserved = 3, pages_2m_surplus = 1;
  long long overcommit_2m = 4;
  long long node0_2m_total = 10, node0_2m_free = 8, node1_2m_total = 6, node1_2m_free = 4;
  long long pages_1g_total = 2, pages_1g_free = 2;
  long long anon_kb = 6144, shmem_kb = 2048, file_kb = 4096, shmem_pmd_kb = 2048, file_pmd_kb = 0;
  long long fault_alloc = 1000, fault_fallback = 25, collapse_alloc = 7;
  long long compact_stall = 11, compact_success = 9, compact_fail = 2;
  long long mthp64_fault_alloc = 300, mthp64_fault_fallback = 12, mthp64_nr_anon = 40;
  std::string enabled = "always [madvise] never",
              defrag = "always defer defer+madvise [madvise] never";
  std::string mthp64_enabled = "always inherit [madvise] never";
  long long process_hugetlb_kb = 8192, process_anon_kb = 4096;
};

// Writes (or rewrites) the tree under root. False on failure.
bool write_tree(const std::string& root, const TreeValues& v);

// Series text without job and instance (`olvix_hugetlb_free_pages{size="2097152"}`,
// labels in the order olvix-stat writes them) to value, for every series of the tree but
// the measured times (olvix_scrape_duration_seconds, olvix_scrape_phase_seconds).
std::map<std::string, double> expected_series(const TreeValues& v);

}  // namespace stat_test
