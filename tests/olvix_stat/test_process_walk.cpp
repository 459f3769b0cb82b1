// The process scan's walks on written trees: which processes' smaps_rollup is read, in which
// order, for each kind of THP in use or not; and repeated readings over a tree whose processes
// change, on the schedule's own clock: ages, the top processes fresh, exits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "olvix_stat/export/metrics.h"
#include "olvix_stat/read/picture.h"
#include "olvix_stat/read/process_walk.h"
#include "olvix_stat/report/json_report.h"
#include "olvix_stat/report/text_report.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// One process of a written tree, kB.
struct Proc {
  int pid;
  int64_t rss_anon = 0, rss_shmem = 0, rss_file = 0, hugetlb = 0;
  int64_t anon_thp = 0, shmem_pmd = 0, file_pmd = 0;
  int64_t shared_anon = 0;  // anonymous memory shared after a fork: Pss_Anon below Anonymous
  bool kernel_thread = false;
};

// System-wide figures of meminfo, kB.
struct System {
  int64_t anon_thp = 0, shmem_pmd = 0, file_pmd = 0;
};

void put(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(qtest::write_file(path, bytes)) << path;
}

void write_process(const std::string& root, const Proc& p) {
  std::string dir = root + "/proc/" + std::to_string(p.pid);
  fs::create_directories(dir);
  std::string name = "p" + std::to_string(p.pid);
  if (p.kernel_thread) {
    put(dir + "/status", "Name:\t" + name + "\nState:\tS (sleeping)\nPid:\t1\n");
    put(dir + "/smaps_rollup", "");
    return;
  }
  auto kb = [](const char* key, int64_t v) {
    return std::string(key) + ":\t" + std::to_string(v) + " kB\n";
  };
  put(dir + "/status", "Name:\t" + name + "\n" +
                           kb("VmRSS", p.rss_anon + p.rss_shmem + p.rss_file) +
                           kb("RssAnon", p.rss_anon) + kb("RssFile", p.rss_file) +
                           kb("RssShmem", p.rss_shmem) + kb("HugetlbPages", p.hugetlb));
  put(dir + "/smaps_rollup",
      "55dbef8a2000-7ffdf1d24000 ---p 00000000 00:00 0                          [rollup]\n" +
          kb("Rss", p.rss_anon + p.rss_shmem + p.rss_file) +
          kb("Pss_Anon", p.rss_anon - p.shared_anon / 2) + kb("Anonymous", p.rss_anon) +
          kb("AnonHugePages", p.anon_thp) + kb("ShmemPmdMapped", p.shmem_pmd) +
          kb("FilePmdMapped", p.file_pmd) + kb("Shared_Hugetlb", 0) +
          kb("Private_Hugetlb", p.hugetlb));
}

void write_tree(const std::string& root, const System& s, const std::vector<Proc>& procs) {
  auto kb = [](const char* key, int64_t v) {
    return std::string(key) + ":    " + std::to_string(v) + " kB\n";
  };
  put(root + "/proc/meminfo", kb("MemTotal", 24680656) + "HugePages_Total:       0\n" +
                                  "HugePages_Free:        0\n" + kb("AnonHugePages", s.anon_thp) +
                                  kb("ShmemPmdMapped", s.shmem_pmd) +
                                  kb("FilePmdMapped", s.file_pmd));
  for (const Proc& p : procs) write_process(root, p);
}

std::vector<std::string> listed_pids(const std::vector<Proc>& procs) {
  std::vector<std::string> pids;
  for (const Proc& p : procs) pids.push_back(std::to_string(p.pid));
  return pids;
}

// One reading's process scan over root, as read_picture does it; the pids walked, in order.
std::vector<int> walk(const std::string& root, const std::vector<std::string>& pids,
                      ProcessSchedule* schedule, Picture* pic, int top = 10) {
  ReadOptions r;
  r.root = root;
  r.top = 0;
  *pic = read_picture(r);
  Source src = source_at(root);
  src.errors = &pic->errors;
  std::vector<int> walked;
  walk_processes(src, pids, scan_needs(*pic), top, schedule, pic, &walked);
  pic->processes_scanned = true;
  return walked;
}

struct WalkCase {
  const char* what;
  System system;
  std::vector<Proc> procs;
  std::vector<int> walked;  // in walking order
  std::vector<int> listed;  // the top processes shown
  bool unsure = false;      // the report says a holder may be missing
};

const int64_t kBig = 400000, kMid = 100000, kSmall = 40000, kBelow = 1000;  // RSS, kB

std::vector<WalkCase> walk_cases() {
  return {
      {"anonymous THP in use, one holder: the largest bound first, none after the holder",
       {4096, 0, 0},
       {{10, kSmall}, {11, kBig}, {12, kMid, 0, 0, 0, 4096}, {13, kBelow}, {14, kSmall}},
       {11, 12},
       {12}},
      {"anonymous THP in use, two holders: walks until both are accounted for",
       {6144, 0, 0},
       {{10, kSmall, 0, 0, 0, 2048}, {11, kBig}, {12, kMid, 0, 0, 0, 4096}, {13, kSmall - 1}},
       {11, 12, 10},
       {12, 10}},
      {"anonymous THP in use by no process that can be read: every candidate walked",
       {2048, 0, 0},
       {{10, kSmall}, {11, kBig}, {12, kBelow}},
       {11, 10},
       {}},
      {"no anonymous THP in use: nothing walked, hugetlb from status alone",
       {0, 0, 0},
       {{10, kBig, 0, 0, 8192}, {11, kMid}, {12, kMid, 0, 0, 0, 4096}},
       {},
       {10}},
      {"shared THP in use: every process that can map one is walked, largest first",
       {0, 2048, 2048},
       {{10, kBig, kSmall, 0, 0, 0, 2048},
        {11, kBig, kBelow},
        {12, kBig, 0, kMid, 0, 0, 0, 2048},
        {13, kBig, kMid, 0, 0, 0, 2048}},
       {12, 13, 10},
       {10, 12, 13}},
      {"anonymous THP shared after a fork counts in each sharer: the walks stop early",
       {6144, 0, 0},
       {{10, kBig, 0, 0, 0, 4096, 0, 0, kBig},
        {11, kBig, 0, 0, 0, 4096, 0, 0, kBig},
        {12, kMid, 0, 0, 0, 2048},
        {13, kSmall}},
       {10, 11},
       {10, 11},
       true},
      {"a kernel thread is never walked",
       {2048, 0, 0},
       {{2, 0, 0, 0, 0, 0, 0, 0, 0, true}, {10, kMid, 0, 0, 0, 2048}},
       {10},
       {10}},
  };
}

class WalkTable : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkTable, WalksExactlyTheProcessesThatCanMatter) {
  const WalkCase& c = GetParam();
  qtest::TempDir dir;
  write_tree(dir.path(), c.system, c.procs);
  Picture pic;
  EXPECT_EQ(walk(dir.path(), listed_pids(c.procs), nullptr, &pic), c.walked) << c.what;
  std::vector<int> listed;
  for (const ProcessUsage& p : pic.processes) listed.push_back(p.pid);
  EXPECT_EQ(listed, c.listed) << c.what;
  EXPECT_EQ(pic.processes_seen, (int64_t)c.procs.size());
  EXPECT_EQ(pic.processes_walked, (int64_t)c.walked.size());
  EXPECT_EQ(pic.unreadable_processes, 0);
  EXPECT_FALSE(pic.repeated_scan);
  EXPECT_EQ(pic.walk_stop_unsure, c.unsure);
  bool said = text_report(pic, nullptr, {}, 10)
                  .find(
                      "\n  walks stopped at AnonHugePages, which "
                      "counts a THP shared after a fork in each "
                      "sharer:\n    a smaller holder may be "
                      "missing\n  4 processes read") != std::string::npos;
  EXPECT_EQ(said, c.unsure) << text_report(pic, nullptr, {}, 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkTable, testing::ValuesIn(walk_cases()));

TEST(Walk, TheHolderAmongTwoHundredIsTheOneWalk) {
  qtest::TempDir dir;
  std::vector<Proc> procs;
  for (int i = 0; i < 200; i++) procs.push_back({100 + i, 32768});
  procs.push_back({99, 40960, 0, 0, 0, 8192});
  write_tree(dir.path(), {8192, 0, 0}, procs);
  Picture pic;
  EXPECT_EQ(walk(dir.path(), listed_pids(procs), nullptr, &pic), std::vector<int>{99});
  EXPECT_EQ(pic.processes_seen, 201);
  // The closing line of the Processes section says so.
  std::string text = text_report(pic, nullptr, {}, 10);
  EXPECT_NE(text.find("  201 processes read, 1 walked, 200 skipped; walking took "),
            std::string::npos)
      << text;
}

// Without a hugetlb page in use each process's statm is read in place of status, and the
// name comes from status for the processes shown only.
TEST(Walk, StatmBoundsTheCandidatesWhileNoHugetlbPageIsInUse) {
  qtest::TempDir dir;
  std::vector<Proc> procs = {{10, kSmall}, {11, kBig}, {12, kMid, 0, 0, 0, 4096}, {13, kBelow}};
  write_tree(dir.path(), {4096, 0, 0}, procs);
  int64_t page_kb = sysconf(_SC_PAGESIZE) / 1024;
  for (const Proc& p : procs) {
    std::string dir_p = dir.path() + "/proc/" + std::to_string(p.pid);
    // size resident shared text lib data dt, pages; the status beside it says otherwise.
    put(dir_p + "/statm", "100000 " + std::to_string((p.rss_anon + 8) / page_kb) + " 2 1 0 50 0\n");
    put(dir_p + "/status", "Name:\tp" + std::to_string(p.pid) + "\nVmRSS:\t1 kB\nRssAnon:\t1 kB\n");
  }
  Picture pic;
  EXPECT_EQ(walk(dir.path(), listed_pids(procs), nullptr, &pic), (std::vector<int>{11, 12}));
  ASSERT_EQ(pic.processes.size(), 1u);
  EXPECT_EQ(pic.processes[0].name, "p12");
  EXPECT_EQ(pic.processes[0].thp_kb, 4096);
  EXPECT_EQ(pic.processes_seen, 4);
}

TEST(Walk, AProcessGoneSinceTheListingIsCountedOnceAndNeverRead) {
  qtest::TempDir dir;
  std::vector<Proc> procs = {{10, kMid, 0, 0, 0, 2048}, {11, kBig}};
  write_tree(dir.path(), {2048, 0, 0}, procs);
  std::vector<std::string> pids = listed_pids(procs);
  pids.insert(pids.begin(), "12");  // listed, gone before its status was read
  // Status read, rollup gone: exited between the two.
  fs::remove(dir.path() + "/proc/11/smaps_rollup");
  fs::create_directories(dir.path() + "/proc/11/smaps_rollup");
  Picture pic;
  EXPECT_EQ(walk(dir.path(), pids, nullptr, &pic), std::vector<int>{10});
  EXPECT_EQ(pic.unreadable_processes, 2);
  EXPECT_EQ(pic.processes_seen, 1);
  EXPECT_EQ(pic.processes_walked, 1);
  ASSERT_EQ(pic.processes.size(), 1u);
  EXPECT_EQ(pic.processes[0].pid, 10);
  EXPECT_TRUE(pic.errors.empty());
}

// Repeated readings every 15 s of the schedule's clock, refresh 60 s: shmem PMD-mapped THP in
// use, so no stop rule cuts the walks and only the schedule does.
class Repeated : public testing::Test {
 protected:
  qtest::TempDir dir_;
  ProcessSchedule schedule_;
  std::vector<Proc> procs_ = {{10, 0, kBig, 0, 0, 0, 8192},
                              {11, 0, kMid, 0, 0, 0, 4096},
                              {12, 0, kSmall, 0, 0, 0, 2048},
                              {13, 0, kSmall},
                              {14, 0, kSmall}};
  int64_t t_ = 1000;  // seconds

  void SetUp() override {
    write_tree(dir_.path(), {0, 14336, 0}, procs_);
    schedule_.refresh_ns = 60 * 1000000000LL;
    schedule_.budget_ns = schedule_.credit_ns = 1000000000;  // no limit on these small trees
  }
  // The next reading, 15 s after the last; the pids walked.
  std::vector<int> reading(Picture* pic, int top = 2) {
    schedule_.now_ns = t_ * 1000000000LL;
    t_ += 15;
    std::vector<std::string> pids;
    for (const auto& e : fs::directory_iterator(dir_.path() + "/proc"))
      if (e.is_directory()) pids.push_back(e.path().filename().string());
    std::sort(pids.begin(), pids.end());
    return walk(dir_.path(), pids, &schedule_, pic, top);
  }
};

std::map<int, double> ages(const Picture& pic) {
  std::map<int, double> a;
  for (const ProcessUsage& p : pic.processes) a[p.pid] = p.age_s;
  return a;
}

TEST_F(Repeated, TopFreshEveryReadingOthersWithinTheRefreshAndAgesShown) {
  Picture pic;
  EXPECT_EQ(reading(&pic), (std::vector<int>{10, 11, 12, 13, 14}));  // the first: every one
  EXPECT_EQ(ages(pic), (std::map<int, double>{{10, 0}, {11, 0}}));
  EXPECT_TRUE(pic.repeated_scan);
  for (int i = 1; i <= 3; i++) {  // 15, 30, 45 s: only the top
    EXPECT_EQ(reading(&pic), (std::vector<int>{10, 11})) << i;
    EXPECT_EQ(pic.processes_walked, 2);
    EXPECT_EQ(pic.processes_seen, 5);
  }
  // 60 s: the next reading would pass the refresh: the others in turn.
  EXPECT_EQ(reading(&pic), (std::vector<int>{10, 11, 12, 13, 14}));
  EXPECT_EQ(reading(&pic), (std::vector<int>{10, 11}));

  // 90 s: the top holder exits; the third holder is listed with its figures of 60 s.
  fs::remove_all(dir_.path() + "/proc/10");
  EXPECT_EQ(reading(&pic), (std::vector<int>{11}));
  EXPECT_EQ(ages(pic), (std::map<int, double>{{11, 0}, {12, 30}}));
  EXPECT_EQ(pic.unreadable_processes, 0);
  EXPECT_EQ(schedule_.kept.count(10), 0u);
  nlohmann::json doc = picture_json(pic, nullptr, {});
  EXPECT_EQ(doc["processes"][1]["pid"], 12);
  EXPECT_EQ(doc["processes"][1]["age_s"], 30);
  EXPECT_EQ(doc["processes"][0]["age_s"], 0);
  std::string metrics = prometheus_text(pic, 0.01);
  EXPECT_NE(metrics.find("\nolvix_process_scan_age_seconds{pid=\"12\",name=\"p12\"} 30\n"),
            std::string::npos)
      << metrics;

  // 105 s: now in the top, walked again; a figure changed since shows at once.
  write_process(dir_.path(), {12, 0, kSmall, 0, 0, 0, 6144});
  EXPECT_EQ(reading(&pic), (std::vector<int>{11, 12}));
  EXPECT_EQ(ages(pic), (std::map<int, double>{{12, 0}, {11, 0}}));
  EXPECT_EQ(pic.processes[0].thp_kb, 6144);
}

TEST_F(Repeated, NoFigureIsOlderThanTheRefresh) {
  Picture pic;
  reading(&pic, 10);
  // The processes holding none are not listed: their figures' age is the schedule's.
  for (int i = 0; i < 12; i++) {
    reading(&pic, 10);
    for (const auto& k : schedule_.kept)
      EXPECT_LE(schedule_.now_ns - k.second.walked_ns, schedule_.refresh_ns) << k.first;
    for (const ProcessUsage& p : pic.processes) EXPECT_LE(p.age_s, 60) << p.pid;
  }
}

TEST_F(Repeated, ANewProcessUnderAnOldPidIsWalkedAtOnce) {
  Picture pic;
  reading(&pic);
  Proc other{13, 0, kSmall, 0, 0, 0, 4096};
  write_process(dir_.path(), other);
  put(dir_.path() + "/proc/13/status",
      "Name:\tother\nVmRSS:\t1 kB\nRssAnon:\t0 kB\n"
      "RssFile:\t0 kB\nRssShmem:\t40000 kB\n");
  EXPECT_EQ(reading(&pic), (std::vector<int>{10, 11, 13}));
  EXPECT_EQ(ages(pic), (std::map<int, double>{{10, 0}, {11, 0}}));
}

TEST_F(Repeated, OutOfBudgetTheFiguresAreKept) {
  Picture pic;
  schedule_.budget_ns = schedule_.credit_ns = 1;  // one walk spends it all, and more
  reading(&pic);                                  // the first: every one, outside the budget
  EXPECT_EQ(reading(&pic), std::vector<int>{10});
  EXPECT_EQ(ages(pic), (std::map<int, double>{{10, 0}, {11, 15}}));
  EXPECT_EQ(reading(&pic), std::vector<int>{});  // the debt of that walk is not paid back yet
  EXPECT_EQ(ages(pic), (std::map<int, double>{{10, 15}, {11, 30}}));
  EXPECT_EQ(pic.processes_walked, 0);
}

}  // namespace
