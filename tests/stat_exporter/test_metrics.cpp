// The metric families of one picture: every series of a known tree with its exact value, no
// series for what is absent or unreadable (and the error series instead), label escaping,
// and promtool's own check of the output with no warning.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "olvix_stat/export/metrics.h"
#include "tests/olvix_stat/run_stat.h"
#include "tests/stat_exporter/exposition.h"
#include "tests/stat_exporter/stat_process.h"
#include "tests/stat_exporter/stat_tree.h"
#include "tests/support/tempdir.h"

namespace {

using stat_test::TreeValues;

std::string render(const std::string& root, bool metrics_only = false) {
  ReadOptions r;
  r.root = root;
  r.metrics_only = metrics_only;
  return prometheus_text(read_picture(r), 0.25, 0.05);
}

std::map<std::string, double> without_duration(std::map<std::string, double> s) {
  EXPECT_EQ(stat_test::erase_timings(&s), 3u);
  return s;
}

TEST(Metrics, EverySeriesOfTheTreeWithItsValueAndNoOther) {
  qtest::TempDir dir;
  TreeValues v;
  ASSERT_TRUE(stat_test::write_tree(dir.path(), v));
  std::string text = render(dir.path());
  EXPECT_EQ(without_duration(stat_test::parse_exposition(text)),
            stat_test::canonical(stat_test::expected_series(v)));
  EXPECT_NE(text.find("\nolvix_scrape_duration_seconds 0.25\n"), std::string::npos);
  EXPECT_NE(text.find("\nolvix_scrape_phase_seconds{phase=\"kernel_files\"} 0.2\n"
                      "olvix_scrape_phase_seconds{phase=\"processes\"} 0.05\n"),
            std::string::npos)
      << text;
}

TEST(Metrics, EachFamilyHasHelpAndTypeOnceAndOnlyTheKnownNames) {
  qtest::TempDir dir;
  ASSERT_TRUE(stat_test::write_tree(dir.path(), TreeValues{}));
  std::string text = render(dir.path());
  const std::map<std::string, std::string> types = {{"olvix_hugetlb_pool_pages", "gauge"},
                                                    {"olvix_hugetlb_free_pages", "gauge"},
                                                    {"olvix_hugetlb_reserved_pages", "gauge"},
                                                    {"olvix_hugetlb_surplus_pages", "gauge"},
                                                    {"olvix_hugetlb_available_pages", "gauge"},
                                                    {"olvix_hugetlb_overcommit_pages", "gauge"},
                                                    {"olvix_hugetlb_node_pool_pages", "gauge"},
                                                    {"olvix_hugetlb_node_free_pages", "gauge"},
                                                    {"olvix_hugetlb_node_surplus_pages", "gauge"},
                                                    {"olvix_thp_bytes", "gauge"},
                                                    {"olvix_thp_pmd_mapped_bytes", "gauge"},
                                                    {"olvix_thp_events_total", "counter"},
                                                    {"olvix_compaction_events_total", "counter"},
                                                    {"olvix_mthp_events_total", "counter"},
                                                    {"olvix_mthp_anon_pages", "gauge"},
                                                    {"olvix_thp_setting", "gauge"},
                                                    {"olvix_process_hugepage_bytes", "gauge"},
                                                    {"olvix_process_scan_age_seconds", "gauge"},
                                                    {"olvix_scrape_duration_seconds", "gauge"},
                                                    {"olvix_scrape_phase_seconds", "gauge"},
                                                    {"olvix_scrape_errors", "gauge"},
                                                    {"olvix_scrape_error_sources", "gauge"},
                                                    {"olvix_build_info", "gauge"}};
  std::map<std::string, int> help, type;
  std::set<std::string> sampled;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# HELP ", 0) == 0) {
      help[line.substr(7, line.find(' ', 7) - 7)]++;
    } else if (line.rfind("# TYPE ", 0) == 0) {
      std::string name = line.substr(7, line.find(' ', 7) - 7);
      type[name]++;
      EXPECT_EQ(line, "# TYPE " + name + " " + types.at(name));
    } else {
      std::string name = line.substr(0, line.find_first_of("{ "));
      EXPECT_TRUE(types.count(name)) << line;
      EXPECT_EQ(type[name], 1) << "TYPE before the first sample of " << name;
      sampled.insert(name);
    }
  }
  for (const std::string& name : sampled) {
    EXPECT_EQ(help[name], 1) << name;
    EXPECT_EQ(type[name], 1) << name;
  }
  EXPECT_EQ(sampled.size(), types.size() - 1);  // every family but the errors, for a clean tree
}

// Summing a family over one of its labels means something: no family mixes a total with its
// parts, the nodes add up to their pool, and the THP kinds to the THP memory.
TEST(Metrics, EachFamilySumsOverItsLabelsToAWhole) {
  qtest::TempDir dir;
  TreeValues v;
  ASSERT_TRUE(stat_test::write_tree(dir.path(), v));
  std::string text = render(dir.path());
  EXPECT_EQ(text.find("state=\""), std::string::npos) << text;
  auto series = stat_test::parse_exposition(text);
  auto sum = [&series](const std::string& prefix) {
    double total = 0;
    int n = 0;
    for (const auto& s : series)
      if (s.first.rfind(prefix, 0) == 0) total += s.second, ++n;
    EXPECT_GT(n, 0) << prefix;
    return total;
  };
  auto one = [&series](const std::string& key) {
    auto it = series.find(stat_test::canonical_key(key));
    EXPECT_NE(it, series.end()) << key;
    return it == series.end() ? -1 : it->second;
  };
  for (const char* size : {"2097152", "1073741824"})
    for (const char* state : {"pool", "free", "surplus"}) {
      std::string node_family = std::string("olvix_hugetlb_node_") + state + "_pages";
      double nodes = 0;
      for (const char* node : {"0", "1"})
        nodes += one(node_family + "{node=\"" + node + "\",size=\"" + size + "\"}");
      EXPECT_EQ(nodes, one(std::string("olvix_hugetlb_") + state + "_pages{size=\"" + size + "\"}"))
          << node_family << " " << size;
    }
  EXPECT_EQ(sum("olvix_thp_bytes{"), (v.anon_kb + v.shmem_kb + v.file_kb) * 1024.0);
  EXPECT_EQ(sum("olvix_thp_pmd_mapped_bytes{"), (v.shmem_pmd_kb + v.file_pmd_kb) * 1024.0);
  EXPECT_EQ(sum("olvix_hugetlb_available_pages{"),
            (double)(v.pages_2m_free - v.pages_2m_reserved + v.pages_1g_free));
}

TEST(Metrics, ErrorSourcesCountEachFailingFileAndBuildInfoCarriesTheVersion) {
  qtest::TempDir dir;
  ASSERT_TRUE(stat_test::write_tree(dir.path(), TreeValues{}));
  ASSERT_TRUE(
      qtest::write_file(dir.file("proc/vmstat"), "thp_fault_alloc x\nthp_fault_fallback y\n"));
  ASSERT_TRUE(qtest::write_file(dir.file("sys/kernel/mm/hugepages/hugepages-2048kB/free_hugepages"),
                                "twelve\n"));
  RunResult f = run_stat({"--prometheus", "--root", dir.path()});
  ASSERT_EQ(f.status, 0) << f.err;
  auto series = stat_test::parse_exposition(f.out);
  EXPECT_EQ(series[stat_test::canonical_key("olvix_scrape_error_sources{}")], 2);
  EXPECT_EQ(series.count(stat_test::canonical_key("olvix_scrape_errors{source=\"proc/vmstat\"}")),
            1u);
  EXPECT_NE(f.out.find("\nolvix_scrape_error_sources 2\n"), std::string::npos) << f.out;

  RunResult version = run_stat({"--version"});
  ASSERT_EQ(version.out.rfind("olvix-stat ", 0), 0u) << version.out;
  std::string word = version.out.substr(11, version.out.size() - 12);
  EXPECT_NE(f.out.find("\nolvix_build_info{version=\"" + word + "\"} 1\n"), std::string::npos)
      << f.out;
}

// A file that is missing gives no series; one that is there but cannot be read gives none
// either, and an error series naming it.
struct BrokenCase {
  const char* what;
  const char* path;     // relative to the tree
  const char* content;  // nullptr: remove the file or folder
  std::vector<std::string>
      gone;                  // canonical keys (or family prefixes ending in '{') no longer there
  const char* error_source;  // nullptr: no error series
};

class BrokenFiles : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenFiles, GiveNoSeriesAndNeverAnInventedZero) {
  const BrokenCase& c = GetParam();
  qtest::TempDir dir;
  TreeValues v;
  ASSERT_TRUE(stat_test::write_tree(dir.path(), v));
  std::string path = dir.file(c.path);
  if (c.content)
    ASSERT_TRUE(qtest::write_file(path, c.content));
  else
    ASSERT_EQ(std::system(("rm -rf '" + path + "'").c_str()), 0);
  auto got = without_duration(stat_test::parse_exposition(render(dir.path())));
  auto want = stat_test::canonical(stat_test::expected_series(v));
  for (const std::string& g : c.gone)
    for (auto it = want.begin(); it != want.end();)
      it = it->first.rfind(g, 0) == 0 ? want.erase(it) : std::next(it);
  if (c.error_source) {
    want[stat_test::canonical_key("olvix_scrape_errors", {{"source", c.error_source}})] = 1;
    want[stat_test::canonical_key("olvix_scrape_error_sources{}")] = 1;
  }
  EXPECT_EQ(got, want) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Tree, BrokenFiles,
    testing::Values(BrokenCase{"no THP at all",
                               "sys/kernel/mm/transparent_hugepage",
                               nullptr,
                               {"olvix_thp_setting{", "olvix_mthp_events_total{",
                                "olvix_mthp_anon_pages{"},
                               nullptr},
                    BrokenCase{"no NUMA nodes",
                               "sys/devices/system/node",
                               nullptr,
                               {"olvix_hugetlb_node_pool_pages{", "olvix_hugetlb_node_free_pages{",
                                "olvix_hugetlb_node_surplus_pages{"},
                               nullptr},
                    BrokenCase{"no vmstat",
                               "proc/vmstat",
                               nullptr,
                               {"olvix_thp_events_total{", "olvix_compaction_events_total{"},
                               nullptr},
                    BrokenCase{"no overcommit file",
                               "sys/kernel/mm/hugepages/hugepages-2048kB/nr_overcommit_hugepages",
                               nullptr,
                               {"olvix_hugetlb_overcommit_pages{size=\"2097152\"}"},
                               nullptr},
                    BrokenCase{"garbage free count",
                               "sys/kernel/mm/hugepages/hugepages-2048kB/free_hugepages",
                               "twelve\n",
                               {"olvix_hugetlb_free_pages{size=\"2097152\"}",
                                "olvix_hugetlb_available_pages{size=\"2097152\"}"},
                               "sys/kernel/mm/hugepages/hugepages-2048kB/free_hugepages"},
                    BrokenCase{"negative reserved count",
                               "sys/kernel/mm/hugepages/hugepages-2048kB/resv_hugepages",
                               "-3\n",
                               {"olvix_hugetlb_reserved_pages{size=\"2097152\"}",
                                "olvix_hugetlb_available_pages{size=\"2097152\"}"},
                               "sys/kernel/mm/hugepages/hugepages-2048kB/resv_hugepages"},
                    BrokenCase{"a counter beyond 64 bits",
                               "sys/kernel/mm/transparent_hugepage/hugepages-64kB/stats/nr_anon",
                               "99999999999999999999999\n",
                               {"olvix_mthp_anon_pages{"},
                               "sys/kernel/mm/transparent_hugepage/hugepages-64kB/stats/nr_anon"},
                    BrokenCase{"an empty setting file",
                               "sys/kernel/mm/transparent_hugepage/enabled",
                               "",
                               {"olvix_thp_setting{setting=\"enabled\""},
                               "sys/kernel/mm/transparent_hugepage/enabled"}));

TEST(Metrics, LabelValuesAreEscapedAndValidUtf8) {
  qtest::TempDir dir;
  TreeValues v;
  ASSERT_TRUE(stat_test::write_tree(dir.path(), v));
  std::string status = "Name:\tpg \"main\\\xc3\nHugetlbPages:\t8192 kB\n";
  ASSERT_TRUE(qtest::write_file(dir.file("proc/4242/status"), status));
  std::string text = render(dir.path());
  EXPECT_NE(text.find("olvix_process_hugepage_bytes{pid=\"4242\",name=\"pg "
                      "\\\"main\\\\\xEF\xBF\xBD\",kind=\"hugetlb\"} 8388608\n"),
            std::string::npos)
      << text;
}

// The exporter reads only what its metrics show: the same text from a machine's captured
// files, and no error series for a file it leaves unread.
TEST(Metrics, TheExportersReadingShowsWhatAWholeReadingShows) {
  qtest::TempDir dir;
  std::string root = copy_tree(dir, "x86_64-6.18-pool-in-use");
  std::string whole = render(root);
  ASSERT_NE(whole.find("olvix_mthp_events_total{"), std::string::npos);
  EXPECT_EQ(render(root, true), whole);
  for (const char* rel : {"sys/kernel/mm/transparent_hugepage/khugepaged/pages_to_scan",
                          "sys/kernel/mm/transparent_hugepage/use_zero_page"})
    ASSERT_TRUE(qtest::write_file(root + "/" + rel, "not a number\n"));
  EXPECT_EQ(render(root, true), whole);
  EXPECT_NE(render(root).find("olvix_scrape_errors{source=\"sys/kernel/mm/transparent_hugepage/"
                              "khugepaged/pages_to_scan\"} 1"),
            std::string::npos)
      << "a whole reading does read it";
}

void expect_promtool_silent(const std::string& text) {
  qtest::TempDir dir;
  ASSERT_TRUE(qtest::write_file(dir.file("metrics.prom"), text));
  RunResult f = run_program(
      {"/bin/sh", "-c",
       std::string(PROMTOOL_BINARY) + " check metrics < '" + dir.file("metrics.prom") + "'"});
  EXPECT_EQ(f.status, 0) << f.out << f.err;
  EXPECT_EQ(f.out + f.err, "");
}

TEST(Metrics, PromtoolFindsNothingToSayAboutTheTreeOrThisMachine) {
  if (std::string(PROMTOOL_BINARY).empty()) GTEST_SKIP() << "promtool is not installed";
  qtest::TempDir dir;
  ASSERT_TRUE(stat_test::write_tree(dir.path(), TreeValues{}));
  ASSERT_TRUE(
      qtest::write_file(dir.file("proc/vmstat"), "thp_fault_alloc x\n"));  // an error series too
  RunResult tree = run_stat({"--prometheus", "--root", dir.path()});
  ASSERT_EQ(tree.status, 0) << tree.err;
  EXPECT_NE(tree.out.find("olvix_scrape_errors{source=\"proc/vmstat\"} 1\n"), std::string::npos);
  expect_promtool_silent(tree.out);
  RunResult real = run_stat({"--prometheus"});
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_NE(real.out.find("olvix_hugetlb_pool_pages{size=\"2097152\"}"), std::string::npos);
  expect_promtool_silent(real.out);
}

}  // namespace
