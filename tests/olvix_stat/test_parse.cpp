// The in-memory parsers of olvix-stat: one number, bracketed settings, key lines, vmstat
// lines, hugetlbfs mounts, page-size options and folder names.
#include <gtest/gtest.h>

#include "olvix_stat/read/common.h"
#include "olvix_stat/read/mounts.h"
#include "olvix_stat/read/processes.h"
#include "olvix_stat/read/vmstat.h"
#include "olvix_stat/report/findings.h"
#include "olvix_stat/report/rates.h"

namespace {

std::string state_of(const Value& v) {
  return v.known() ? std::to_string(v.n) : v.absent() ? "absent" : "unreadable";
}

}  // namespace

TEST(Parse, NumberFiles) {
  const std::pair<std::string, std::string> cases[] = {
      {"0\n", "0"},
      {"16\n", "16"},
      {"  42  \n", "42"},
      {"9223372036854775807\n", "9223372036854775807"},
      {"+3\n", "3"},
      {"", "unreadable"},
      {"\n", "unreadable"},
      {"abc\n", "unreadable"},
      {"-1\n", "unreadable"},
      {"9223372036854775808\n", "unreadable"},
      {"18446744073709551616\n", "unreadable"},
      {"12 13\n", "unreadable"},
      {"12abc\n", "unreadable"},
      {std::string("7\0"
                   "9",
                   3),
       "unreadable"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(state_of(parse_number_text(text)), want) << text;
}

TEST(Parse, BracketedSettings) {
  const std::pair<std::string, std::string> cases[] = {
      {"always [madvise] never\n", "madvise"},
      {"always defer defer+madvise [madvise] never\n", "madvise"},
      {"[always] inherit madvise never\n", "always"},
      {"always defer [madvise]\n", "madvise"},
      // anything but exactly one bracketed word is no setting the kernel writes
      {"1\n", "<unreadable>"},
      {"zzz\n", "<unreadable>"},
      {"always madvise never\n", "<unreadable>"},
      {"[always madvise] never\n", "<unreadable>"},
      {"always[madvise] never\n", "<unreadable>"},
      {"always [madvise]never\n", "<unreadable>"},
      {"", "<unreadable>"},
      {"always madvise never [\n", "<unreadable>"},
      {"[always] [never]\n", "<unreadable>"},
      {"[]\n", "<unreadable>"},
      {"always] never\n", "<unreadable>"},
  };
  for (const auto& [text, want] : cases) {
    Word w = parse_word_text(text);
    EXPECT_EQ(w.known() ? w.text : "<unreadable>", want) << text;
  }
}

TEST(Parse, ColonLinesFollowOlvixRules) {
  std::vector<std::string> seen;
  parse_colon_lines(
      "AnonHugePages:    2048 kB\nName:\tbash\nPrivate_Hugetlb: x kB\n"
      "Shared_Hugetlb: -2 kB\nnot a line\n",
      [&](std::string_view k, Value v) { seen.push_back(std::string(k) + "=" + state_of(v)); });
  EXPECT_EQ(seen,
            (std::vector<std::string>{"AnonHugePages=2048", "Name=unreadable",
                                      "Private_Hugetlb=unreadable", "Shared_Hugetlb=unreadable"}));
  seen.clear();
  parse_colon_lines("", [&](std::string_view k, Value) { seen.push_back(std::string(k)); });
  EXPECT_TRUE(seen.empty());
}

TEST(Parse, VmstatLines) {
  std::vector<std::string> seen;
  parse_vmstat_lines(
      "thp_fault_alloc 12\nthp_fault_fallback -1\nnoval\n compact_stall 3\n"
      "compact_fail 4 5\nthp_blank  \n8 9\nthp_split_pmd 7",
      [&](std::string_view k, Value v) { seen.push_back(std::string(k) + "=" + state_of(v)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"thp_fault_alloc=12", "thp_fault_fallback=unreadable",
                                            "compact_fail=unreadable", "thp_blank=unreadable",
                                            "8=9", "thp_split_pmd=7"}));
}

TEST(Parse, HugetlbfsMounts) {
  auto m = parse_hugetlbfs_mounts(
      "proc /proc proc rw 0 0\n"
      "hugetlbfs /dev/hugepages hugetlbfs rw,relatime,pagesize=2M 0 0\n"
      "none /mnt/huge\\0401g hugetlbfs rw,pagesize=1024M,size=4G 0 0\n"
      "nodefault /mnt/d hugetlbfs rw,relatime 0 0\n"
      "bad /mnt/b hugetlbfs rw,pagesize=3X 0 0\n"
      "short hugetlbfs\n",
      2048);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].path, "/dev/hugepages");
  EXPECT_EQ(m[0].size_kb, 2048);
  EXPECT_EQ(m[1].path, "/mnt/huge 1g");
  EXPECT_EQ(m[1].size_kb, 1048576);
  EXPECT_EQ(m[2].size_kb, 2048);
  EXPECT_EQ(m[3].size_kb, 0);
}

TEST(Parse, SizesAndNames) {
  EXPECT_EQ(parse_pagesize_option("2M"), 2048);
  EXPECT_EQ(parse_pagesize_option("1G"), 1048576);
  EXPECT_EQ(parse_pagesize_option("2097152"), 2048);
  EXPECT_EQ(parse_pagesize_option("64k"), 64);
  EXPECT_EQ(parse_pagesize_option("100"), -1);  // not whole kB
  EXPECT_EQ(parse_pagesize_option("-2M"), -1);
  EXPECT_EQ(parse_pagesize_option("99999999999T"), -1);
  EXPECT_EQ(parse_size_folder("hugepages-2048kB"), 2048);
  EXPECT_EQ(parse_size_folder("hugepages-1048576kB"), 1048576);
  EXPECT_EQ(parse_size_folder("hugepages-kB"), -1);
  EXPECT_EQ(parse_size_folder("hugepages-20x8kB"), -1);
  EXPECT_EQ(parse_size_folder("hugepages-0kB"), -1);
  EXPECT_EQ(parse_size_folder("hugepages-99999999999999999999kB"), -1);
  EXPECT_EQ(parse_status_name("Name:\thugepage-holder\nUmask:\t0022\n"), "hugepage-holder");
  EXPECT_EQ(parse_status_name("Umask:\t0022\nName:\tx y\n"), "x y");
  EXPECT_EQ(parse_status_name("Umask:\t0022\n"), "");
}

TEST(Rates, FallbackRatioOfTwoReadings) {
  auto k = [](int64_t v) { return Value::known_as(v); };
  EXPECT_DOUBLE_EQ(*fallback_ratio(k(10), k(0), k(19), k(1)), 0.1);
  EXPECT_FALSE(fallback_ratio(k(10), k(0), k(10), k(0)));                     // nothing happened
  EXPECT_FALSE(fallback_ratio(k(10), k(5), k(8), k(6)));                      // went backwards
  EXPECT_FALSE(fallback_ratio(k(1), Value{}, k(2), Value{}));                 // absent
  EXPECT_FALSE(fallback_ratio(k(1), k(1), Value::unreadable_value(), k(2)));  // unreadable
}

TEST(Rates, PerSecondAndPerSize) {
  Picture a, b;
  a.time_mono_ns = 0;
  b.time_mono_ns = 2000000000;
  a.vmstat["thp_fault_alloc"] = Value::known_as(100);
  b.vmstat["thp_fault_alloc"] = Value::known_as(160);
  a.vmstat["thp_fault_fallback"] = Value::known_as(0);
  b.vmstat["thp_fault_fallback"] = Value::known_as(20);
  ThpSize s0, s1;
  s0.size_kb = s1.size_kb = 64;
  s0.stats["anon_fault_alloc"] = Value::known_as(0);
  s1.stats["anon_fault_alloc"] = Value::known_as(3);
  s0.stats["anon_fault_fallback"] = Value::known_as(0);
  s1.stats["anon_fault_fallback"] = Value::known_as(1);
  s0.stats["nr_anon"] = Value::known_as(5);
  s1.stats["nr_anon"] = Value::known_as(9);
  a.thp_sizes = {s0};
  b.thp_sizes = {s1};
  Rates r = compute_rates(a, b);
  EXPECT_DOUBLE_EQ(r.seconds, 2.0);
  EXPECT_DOUBLE_EQ(r.per_second.at("thp_fault_alloc"), 30.0);
  EXPECT_DOUBLE_EQ(*r.fallback_ratio.at("fault"), 0.25);
  EXPECT_FALSE(r.fallback_ratio.at("collapse"));
  EXPECT_DOUBLE_EQ(*r.size_fallback_ratio.at(64), 0.25);
  EXPECT_EQ(r.size_per_second.at(64).count("nr_anon"), 0u);  // a gauge, not a counter
}

TEST(Findings, FaultFallbackAboveTenPercentOverTheInterval) {
  Picture pic;
  Rates r;
  r.seconds = 5;
  r.fallback_ratio["fault"] = 0.125;
  r.fallback_events["fault"] = 800;
  r.fallback_ratio["collapse"] = 0.9;  // in the report, no finding
  r.fallback_events["collapse"] = 800;
  r.size_fallback_ratio[64] = 0.5;
  r.size_fallback_events[64] = 100;
  r.size_fallback_ratio[128] = 0.1;  // not above 10 %
  r.size_fallback_events[128] = 1000;
  r.size_fallback_ratio[256] = 1.0;  // one fault out of one: too few to judge
  r.size_fallback_events[256] = 1;
  // the PMD size's counters count the faults of thp_fault_*: told once
  pic.thp.hpage_pmd_size = Value::known_as(2097152);
  r.size_fallback_ratio[2048] = 0.125;
  r.size_fallback_events[2048] = 800;
  std::vector<Finding> f = find_findings(pic, &r);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].text, "THP page faults: 12.5 % fell back to small pages over 5.0 s");
  EXPECT_EQ(f[1].text, "THP 64kB (64 KiB) anonymous faults: 50.0 % fell back over 5.0 s");
  EXPECT_TRUE(find_findings(pic, nullptr).empty());
  r.fallback_events["fault"] = 99;  // below --min-faults: the size's own ratio tells it
  f = find_findings(pic, &r);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].text, "THP 2048kB (2 MiB) anonymous faults: 12.5 % fell back over 5.0 s");
  r.min_faults = 1;
  EXPECT_EQ(find_findings(pic, &r).size(), 3u);  // faults, 64kB and 256kB
}
