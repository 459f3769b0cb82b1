// The test tree's files and its expected series, both from TreeValues.
#include "tests/stat_exporter/stat_tree.h"

#include "olvix_stat/options.h"
#include "tests/support/tempdir.h"

namespace stat_test {

namespace {

std::string n(long long v) { return std::to_string(v) + "\n"; }

}  // namespace

// The files read best one kernel line a source line.
// clang-format off
bool write_tree(const std::string& root, const TreeValues& v) {
  std::map<std::string, std::string> files;
  files["proc/meminfo"] =
      "MemTotal:       16000000 kB\n"
      "MemFree:         8000000 kB\n"
      "AnonHugePages:  " + std::to_string(v.anon_kb) + " kB\n"
      "ShmemHugePages: " + std::to_string(v.shmem_kb) + " kB\n"
      "ShmemPmdMapped: " + std::to_string(v.shmem_pmd_kb) + " kB\n"
      "FileHugePages:  " + std::to_string(v.file_kb) + " kB\n"
      "FilePmdMapped:  " + std::to_string(v.file_pmd_kb) + " kB\n"
      "HugePages_Total: " + std::to_string(v.pages_2m_total) + "\n"
      "HugePages_Free:  " + std::to_string(v.pages_2m_free) + "\n"
      "HugePages_Rsvd:  " + std::to_string(v.pages_2m_reserved) + "\n"
      "HugePages_Surp:  " + std::to_string(v.pages_2m_surplus) + "\n"
      "Hugepagesize:       2048 kB\n"
      "Hugetlb:        " + std::to_string(v.pages_2m_total * 2048 + v.pages_1g_total * 1048576) + " kB\n";
  files["proc/vmstat"] =
      "nr_free_pages 100\n"
      "compact_stall " + n(v.compact_stall) + "compact_fail " + n(v.compact_fail) +
      "compact_success " + n(v.compact_success) + "thp_fault_alloc " + n(v.fault_alloc) +
      "thp_fault_fallback " + n(v.fault_fallback) + "thp_collapse_alloc " + n(v.collapse_alloc);
  std::string h2 = "sys/kernel/mm/hugepages/hugepages-2048kB/";
  files[h2 + "nr_hugepages"] = n(v.pages_2m_total);
  files[h2 + "free_hugepages"] = n(v.pages_2m_free);
  files[h2 + "resv_hugepages"] = n(v.pages_2m_reserved);
  files[h2 + "surplus_hugepages"] = n(v.pages_2m_surplus);
  files[h2 + "nr_overcommit_hugepages"] = n(v.overcommit_2m);
  std::string h1 = "sys/kernel/mm/hugepages/hugepages-1048576kB/";
  files[h1 + "nr_hugepages"] = n(v.pages_1g_total);
  files[h1 + "free_hugepages"] = n(v.pages_1g_free);
  files[h1 + "resv_hugepages"] = n(0);
  files[h1 + "surplus_hugepages"] = n(0);
  files[h1 + "nr_overcommit_hugepages"] = n(0);
  const long long node_values[2][2][3] = {
      {{v.node0_2m_total, v.node0_2m_free, v.pages_2m_surplus}, {v.pages_1g_total, v.pages_1g_free, 0}},
      {{v.node1_2m_total, v.node1_2m_free, 0}, {0, 0, 0}}};
  for (int node = 0; node < 2; ++node)
    for (int s = 0; s < 2; ++s) {
      std::string d = "sys/devices/system/node/node" + std::to_string(node) + "/hugepages/hugepages-" +
                      (s == 0 ? "2048kB/" : "1048576kB/");
      files[d + "nr_hugepages"] = n(node_values[node][s][0]);
      files[d + "free_hugepages"] = n(node_values[node][s][1]);
      files[d + "surplus_hugepages"] = n(node_values[node][s][2]);
    }
  std::string t = "sys/kernel/mm/transparent_hugepage/";
  files[t + "enabled"] = v.enabled + "\n";
  files[t + "defrag"] = v.defrag + "\n";
  files[t + "shmem_enabled"] = "always within_size advise [never] deny force\n";
  files[t + "use_zero_page"] = n(1);
  files[t + "hpage_pmd_size"] = n(2097152);
  std::string m64 = t + "hugepages-64kB/";
  files[m64 + "enabled"] = v.mthp64_enabled + "\n";
  files[m64 + "stats/anon_fault_alloc"] = n(v.mthp64_fault_alloc);
  files[m64 + "stats/anon_fault_fallback"] = n(v.mthp64_fault_fallback);
  files[m64 + "stats/nr_anon"] = n(v.mthp64_nr_anon);
  // A size without an enabled file and without nr_anon, as the smallest size of some kernels.
  std::string m8 = t + "hugepages-8kB/";
  files[m8 + "stats/swpout"] = n(5);
  files["proc/4242/status"] = "Name:\tpostgres\nUmask:\t0077\nState:\tS (sleeping)\nVmRSS:\t40000 kB\nRssAnon:\t" +
                              std::to_string(v.process_anon_kb + 12000) +
                              " kB\nRssFile:\t3000 kB\nRssShmem:\t0 kB\nHugetlbPages:\t" +
                              std::to_string(v.process_hugetlb_kb) + " kB\n";
  files["proc/4242/smaps_rollup"] =
      "55d0c0000000-7ffd00000000 ---p 00000000 00:00 0                          [rollup]\n"
      "Rss:               20000 kB\n"
      "AnonHugePages:     " + std::to_string(v.process_anon_kb) + " kB\n"
      "ShmemPmdMapped:        0 kB\n"
      "FilePmdMapped:         0 kB\n"
      "Shared_Hugetlb:        0 kB\n"
      "Private_Hugetlb:   " + std::to_string(v.process_hugetlb_kb) + " kB\n";
  for (const auto& f : files)
    if (!qtest::write_file(root + "/" + f.first, f.second)) return false;
  return true;
}
// clang-format on

std::map<std::string, double> expected_series(const TreeValues& v) {
  std::map<std::string, double> s;
  auto pool = [&s](const char* size, long long total, long long free, long long resv,
                   long long surp, long long overcommit) {
    std::string l = std::string("{size=\"") + size + "\"}";
    s["olvix_hugetlb_pool_pages" + l] = (double)total;
    s["olvix_hugetlb_free_pages" + l] = (double)free;
    s["olvix_hugetlb_reserved_pages" + l] = (double)resv;
    s["olvix_hugetlb_surplus_pages" + l] = (double)surp;
    s["olvix_hugetlb_available_pages" + l] = (double)(free - resv);
    s["olvix_hugetlb_overcommit_pages" + l] = (double)overcommit;
  };
  pool("2097152", v.pages_2m_total, v.pages_2m_free, v.pages_2m_reserved, v.pages_2m_surplus,
       v.overcommit_2m);
  pool("1073741824", v.pages_1g_total, v.pages_1g_free, 0, 0, 0);
  auto node = [&s](const char* node, const char* size, long long total, long long free,
                   long long surp) {
    std::string l = std::string("{node=\"") + node + "\",size=\"" + size + "\"}";
    s["olvix_hugetlb_node_pool_pages" + l] = (double)total;
    s["olvix_hugetlb_node_free_pages" + l] = (double)free;
    s["olvix_hugetlb_node_surplus_pages" + l] = (double)surp;
  };
  node("0", "2097152", v.node0_2m_total, v.node0_2m_free, v.pages_2m_surplus);
  node("0", "1073741824", v.pages_1g_total, v.pages_1g_free, 0);
  node("1", "2097152", v.node1_2m_total, v.node1_2m_free, 0);
  node("1", "1073741824", 0, 0, 0);
  s["olvix_thp_bytes{kind=\"anon\"}"] = v.anon_kb * 1024.0;
  s["olvix_thp_bytes{kind=\"shmem\"}"] = v.shmem_kb * 1024.0;
  s["olvix_thp_bytes{kind=\"file\"}"] = v.file_kb * 1024.0;
  s["olvix_thp_pmd_mapped_bytes{kind=\"shmem\"}"] = v.shmem_pmd_kb * 1024.0;
  s["olvix_thp_pmd_mapped_bytes{kind=\"file\"}"] = v.file_pmd_kb * 1024.0;
  s["olvix_thp_events_total{event=\"fault_alloc\"}"] = (double)v.fault_alloc;
  s["olvix_thp_events_total{event=\"fault_fallback\"}"] = (double)v.fault_fallback;
  s["olvix_thp_events_total{event=\"collapse_alloc\"}"] = (double)v.collapse_alloc;
  s["olvix_compaction_events_total{event=\"stall\"}"] = (double)v.compact_stall;
  s["olvix_compaction_events_total{event=\"success\"}"] = (double)v.compact_success;
  s["olvix_compaction_events_total{event=\"fail\"}"] = (double)v.compact_fail;
  s["olvix_mthp_events_total{size=\"65536\",event=\"anon_fault_alloc\"}"] =
      (double)v.mthp64_fault_alloc;
  s["olvix_mthp_events_total{size=\"65536\",event=\"anon_fault_fallback\"}"] =
      (double)v.mthp64_fault_fallback;
  s["olvix_mthp_events_total{size=\"8192\",event=\"swpout\"}"] = 5;
  s["olvix_mthp_anon_pages{size=\"65536\"}"] = (double)v.mthp64_nr_anon;
  auto word = [](const std::string& w) {
    return w.substr(w.find('[') + 1, w.find(']') - w.find('[') - 1);
  };
  s["olvix_thp_setting{setting=\"enabled\",value=\"" + word(v.enabled) + "\"}"] = 1;
  s["olvix_thp_setting{setting=\"defrag\",value=\"" + word(v.defrag) + "\"}"] = 1;
  s["olvix_thp_setting{setting=\"shmem_enabled\",value=\"never\"}"] = 1;
  s["olvix_thp_setting{setting=\"hugepages-64kB/enabled\",value=\"" + word(v.mthp64_enabled) +
    "\"}"] = 1;
  s["olvix_process_hugepage_bytes{pid=\"4242\",name=\"postgres\",kind=\"hugetlb\"}"] =
      v.process_hugetlb_kb * 1024.0;
  s["olvix_process_hugepage_bytes{pid=\"4242\",name=\"postgres\",kind=\"thp\"}"] =
      v.process_anon_kb * 1024.0;
  s["olvix_process_scan_age_seconds{pid=\"4242\",name=\"postgres\"}"] = 0;
  s["olvix_scrape_error_sources{}"] = 0;
  s["olvix_build_info{version=\"" + std::string(stat_version()) + "\"}"] = 1;
  return s;
}

}  // namespace stat_test
