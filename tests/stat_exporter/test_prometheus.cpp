// End to end with a real Prometheus: it scrapes olvix-stat --listen over a test tree every
// second; every value it stored is compared with the tree, the tree changes, and the new
// values must be what Prometheus holds within a few scrapes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/olvix_stat/group_trees.h"
#include "tests/olvix_stat/run_stat.h"
#include "tests/stat_exporter/exposition.h"
#include "tests/stat_exporter/prometheus_server.h"
#include "tests/stat_exporter/stat_process.h"
#include "tests/stat_exporter/stat_tree.h"
#include "tests/support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Everything Prometheus holds of the job now, as canonical keys; the scrape duration apart.
bool stored(stat_test::PrometheusServer& prom, std::map<std::string, double>* series,
            double* duration) {
  std::vector<stat_test::PromSample> samples;
  if (!prom.query("{job=\"olvix\",__name__=~\"olvix_.+\"}", &samples)) return false;
  series->clear();
  *duration = -1;
  for (stat_test::PromSample& s : samples) {
    std::string name = s.labels["__name__"];
    s.labels.erase("__name__");
    if (name == "olvix_scrape_duration_seconds")
      *duration = s.value;
    else if (name != "olvix_scrape_phase_seconds")  // measured, like the duration
      (*series)[stat_test::canonical_key(name, s.labels)] = s.value;
  }
  return true;
}

// Polls until Prometheus holds exactly `want`; the seconds it took, or -1 after limit_s.
double wait_for(stat_test::PrometheusServer& prom, const std::map<std::string, double>& want,
                double limit_s, std::map<std::string, double>* last) {
  auto start = Clock::now();
  double duration = -1;
  while (std::chrono::duration<double>(Clock::now() - start).count() < limit_s) {
    if (stored(prom, last, &duration) && *last == want && duration > 0 && duration < 1)
      return std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

std::string describe(const std::map<std::string, double>& got,
                     const std::map<std::string, double>& want) {
  std::string d;
  for (const auto& w : want) {
    auto g = got.find(w.first);
    if (g == got.end())
      d += "missing " + w.first + "\n";
    else if (g->second != w.second)
      d += w.first + ": " + std::to_string(g->second) + " instead of " + std::to_string(w.second) +
           "\n";
  }
  for (const auto& g : got)
    if (!want.count(g.first)) d += "extra " + g.first + "\n";
  return d;
}

TEST(Prometheus, StoresEveryValueOfTheTreeAndFollowsItsChanges) {
  qtest::TempDir tree;
  stat_test::TreeValues v;
  ASSERT_TRUE(stat_test::write_tree(tree.path(), v));
  int port = 0;
  auto exporter = stat_test::start_listening({"--root", tree.path()}, &port);
  ASSERT_GT(port, 0) << exporter->err();
  stat_test::PrometheusServer prom("olvix", port);
  ASSERT_TRUE(prom.ready()) << prom.log();

  std::map<std::string, double> got;
  auto want = stat_test::canonical(stat_test::expected_series(v));
  EXPECT_GE(wait_for(prom, want, 30, &got), 0) << describe(got, want);
  // Summed in Prometheus over a label, a family gives its whole: the nodes their pool, the
  // kinds the THP memory.
  const std::pair<const char*, std::map<std::string, double>> sums[] = {
      {"sum by (size) (olvix_hugetlb_node_pool_pages)",
       {{"2097152", (double)v.pages_2m_total}, {"1073741824", (double)v.pages_1g_total}}},
      {"sum by (size) (olvix_hugetlb_node_free_pages)",
       {{"2097152", (double)v.pages_2m_free}, {"1073741824", (double)v.pages_1g_free}}},
      {"sum by (size) (olvix_hugetlb_node_surplus_pages)",
       {{"2097152", (double)v.pages_2m_surplus}, {"1073741824", 0}}},
      {"sum(olvix_thp_bytes)", {{"", (v.anon_kb + v.shmem_kb + v.file_kb) * 1024.0}}}};
  for (const auto& q : sums) {
    std::vector<stat_test::PromSample> result;
    ASSERT_TRUE(prom.query(q.first, &result)) << q.first;
    std::map<std::string, double> by_size;
    for (const stat_test::PromSample& r : result)
      by_size[r.labels.count("size") ? r.labels.at("size") : ""] = r.value;
    EXPECT_EQ(by_size, q.second) << q.first;
  }
  std::vector<stat_test::PromSample> up;
  ASSERT_TRUE(prom.query("up{job=\"olvix\"}", &up));
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].value, 1);

  // The machine moves on: pages taken, faults counted, THP switched to always, the process
  // grows.
  v.pages_2m_free = 4;
  v.pages_2m_reserved = 4;
  v.node0_2m_free = 0;
  v.fault_alloc = 1500;
  v.fault_fallback = 400;
  v.mthp64_nr_anon = 41;
  v.enabled = "[always] madvise never";
  v.process_anon_kb = 8192;
  ASSERT_TRUE(stat_test::write_tree(tree.path(), v));
  want = stat_test::canonical(stat_test::expected_series(v));
  double took = wait_for(prom, want, 10, &got);
  EXPECT_GE(took, 0) << describe(got, want);
  EXPECT_LE(took, 5) << "more than a few scrapes";

  EXPECT_EQ(exporter->stop(), 0);
}

// The control groups' series: a v2 group of the tree beside the pools, checked by promtool and
// stored by Prometheus; a limit hit and more usage followed within a few scrapes.
std::map<std::string, double> group_series(const stat_test::TreeValues& tv,
                                           const group_tree::Group& g) {
  std::map<std::string, double> want = stat_test::canonical(stat_test::expected_series(tv));
  const group_tree::Hugetlb& h = g.hugetlb.at("2MB");
  const std::string l = "{cgroup=\"db.service\",size=\"2097152\"}";
  want["olvix_cgroup_hugetlb_usage_bytes" + l] = h.usage;
  want["olvix_cgroup_hugetlb_reserved_bytes" + l] = h.reserved;
  want["olvix_cgroup_hugetlb_limit_bytes" + l] = h.limit;
  want["olvix_cgroup_hugetlb_limit_hits_total" + l] = h.hits;
  want["olvix_cgroup_thp_bytes{cgroup=\"db.service\",kind=\"anon\"}"] = g.anon_thp;
  want["olvix_cgroup_thp_bytes{cgroup=\"db.service\",kind=\"file\"}"] = g.file_thp;
  want["olvix_cgroup_thp_bytes{cgroup=\"db.service\",kind=\"shmem\"}"] = g.shmem_thp;
  want["olvix_cgroup_thp_faults_total{cgroup=\"db.service\"}"] = g.thp_fault_alloc;
  return want;
}

TEST(Prometheus, StoresTheControlGroupsSeries) {
  qtest::TempDir tree;
  stat_test::TreeValues v;
  ASSERT_TRUE(stat_test::write_tree(tree.path(), v));
  const std::string cg = tree.file("sys/fs/cgroup/");
  ASSERT_TRUE(qtest::write_file(cg + "cgroup.controllers", "cpu memory hugetlb pids\n"));
  group_tree::Group g;
  g.anon_thp = 2 * group_tree::kMiB;
  g.thp_fault_alloc = 12;
  g.hugetlb["2MB"] = group_tree::Hugetlb{
      4 * group_tree::kMiB, 8 * group_tree::kMiB, 8 * group_tree::kMiB, -1, 0, 0};
  ASSERT_TRUE(group_tree::write_group(cg + "db.service", g, 2, true, true));

  RunResult once = run_stat({"--prometheus", "--root", tree.path()});
  ASSERT_EQ(once.status, 0) << once.err;
  qtest::TempDir scratch;
  ASSERT_TRUE(qtest::write_file(scratch.file("metrics.prom"), once.out));
  RunResult check = run_program(
      {"/bin/sh", "-c",
       std::string(PROMTOOL_BINARY) + " check metrics < '" + scratch.file("metrics.prom") + "'"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out + check.err, "");

  int port = 0;
  auto exporter = stat_test::start_listening({"--root", tree.path()}, &port);
  ASSERT_GT(port, 0) << exporter->err();
  stat_test::PrometheusServer prom("olvix", port);
  ASSERT_TRUE(prom.ready()) << prom.log();
  std::map<std::string, double> got, want = group_series(v, g);
  EXPECT_GE(wait_for(prom, want, 30, &got), 0) << describe(got, want);

  g.hugetlb["2MB"].usage = 8 * group_tree::kMiB;
  g.hugetlb["2MB"].hits = 2;
  g.thp_fault_alloc = 40;
  ASSERT_TRUE(group_tree::write_group(cg + "db.service", g, 2, true, true));
  want = group_series(v, g);
  double took = wait_for(prom, want, 10, &got);
  EXPECT_GE(took, 0) << describe(got, want);
  EXPECT_LE(took, 5) << "more than a few scrapes";
  EXPECT_EQ(exporter->stop(), 0);
}

}  // namespace
