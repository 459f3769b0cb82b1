// olvix-stat on this machine's real kernel, as root: real huge pages reserved through
// nr_hugepages and nr_overcommit_hugepages (restored afterwards), a helper process that maps
// them (named with escape sequences for one test) and touches a THP region; and a real process
// that exits in the middle of a scan.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <nlohmann/json.hpp>

#include "olvix_stat/read/picture.h"
#include "olvix_stat/read/process_walk.h"
#include "olvix_stat/read/processes.h"
#include "tests/olvix_stat/live/tmux_session.h"
#include "tests/olvix_stat/run_stat.h"

using nlohmann::json;

namespace {

const char kNr[] = "/sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages";

bool write_number(const char* path, long v) {
  std::ofstream out(path);
  out << v << "\n";
  out.flush();
  return (bool)out;
}

long read_number(const std::string& path) {
  std::string t = read_text(path);
  return t.empty() ? -1 : atol(t.c_str());
}

// The holder helper as a child; its "ready" line is awaited on its standard output.
struct Holder {
  pid_t pid = -1;
  std::unique_ptr<qtest::ChildProcess> child;
  bool start(const std::string& pages, const std::string& touched, const std::string& thp_mib,
             const std::string& name = "hugepage-holder") {
    qtest::ChildOptions options;
    options.argv = {holder_binary(), pages, touched, thp_mib, name};
    options.err = qtest::Stream::kInherit;
    child = std::make_unique<qtest::ChildProcess>(options);
    pid = child->pid();
    return child->wait_out("ready\n", 60000) && child->out() == "ready\n";
  }
  void stop() {
    child.reset();  // killed and reaped
    pid = -1;
  }
};

// Adds pages to the 2 MiB pool for the test's lifetime and puts the old size back.
class RealPool : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to size the huge-page pool";
    old_ = read_number(kNr);
    if (old_ < 0 || !write_number(kNr, old_ + 8) || read_number(kNr) != old_ + 8) {
      if (old_ >= 0) write_number(kNr, old_);
      GTEST_SKIP() << "cannot reserve 8 huge pages here";
    }
  }
  void TearDown() override {
    holder_.stop();
    if (old_ >= 0) {
      EXPECT_TRUE(write_number(kNr, old_));
      EXPECT_EQ(read_number(kNr), old_);
    }
  }
  long old_ = -1;
  Holder holder_;
};

}  // namespace

TEST_F(RealPool, HolderProcessAndThePoolExactly) {
  std::string pool = "/sys/kernel/mm/hugepages/hugepages-2048kB/";
  long free0 = read_number(pool + "free_hugepages"), resv0 = read_number(pool + "resv_hugepages");
  ASSERT_TRUE(holder_.start("8", "4", "8"));
  json doc = json::parse(run_stat({"--json", "--top", "3"}).out);
  const json* p2m = nullptr;
  for (const json& p : doc["pools"])
    if (p["size_kb"] == 2048) p2m = &p;
  ASSERT_TRUE(p2m);
  EXPECT_EQ((*p2m)["total"], old_ + 8);
  EXPECT_EQ((*p2m)["free"], free0 - 4);      // four touched pages are in use
  EXPECT_EQ((*p2m)["reserved"], resv0 + 4);  // the untouched four stay reserved
  EXPECT_EQ(doc["meminfo"]["HugePages_Rsvd"], resv0 + 4);
  ASSERT_GE(doc["processes"].size(), 1u);
  const json& first = doc["processes"][0];
  EXPECT_EQ(first["pid"], holder_.pid);
  EXPECT_EQ(first["name"], "hugepage-holder");
  EXPECT_EQ(first["hugetlb_kb"], 4 * 2048);
  EXPECT_GE(first["thp_kb"].get<long>(), 2048);       // at least one touched 2 MiB page became THP
  EXPECT_EQ(first["reserved_kb"]["2048"], 4 * 2048);  // the four untouched pages

  // The text report: the holder is the first row of Processes, with its MiB.
  RunResult text = run_stat({"--top", "3"});
  ASSERT_EQ(text.status, 0);
  // the reserved column follows: some pages are reserved
  size_t head =
      text.out.find("hugetlb MiB  THP MiB  reserved MiB\n", text.out.find("\nProcesses\n"));
  ASSERT_NE(head, std::string::npos) << text.out;
  size_t b = text.out.find('\n', head) + 1;
  std::istringstream row(text.out.substr(b, text.out.find('\n', b) - b));
  std::string pid, name, hugetlb, thp, reserved;
  row >> pid >> name >> hugetlb >> thp >> reserved;
  char want_thp[32];
  snprintf(want_thp, sizeof want_thp, "%.1f", first["thp_kb"].get<long>() / 1024.0);
  EXPECT_EQ(pid + " " + name + " " + hugetlb, std::to_string(holder_.pid) + " hugepage-holder 8.0");
  EXPECT_EQ(thp, want_thp);
  EXPECT_EQ(reserved, "8.0");
}

TEST_F(RealPool, CheckSeesTheReservedPages) {
  ASSERT_TRUE(holder_.start("8", "4", "0"));
  long total = old_ + 8;
  RunResult r =
      run_stat({"--check", "--size", "2048kB", "--warn-available", "50%", "--crit-available", "1"});
  long avail = read_number("/sys/kernel/mm/hugepages/hugepages-2048kB/free_hugepages") -
               read_number("/sys/kernel/mm/hugepages/hugepages-2048kB/resv_hugepages");
  int want = avail < 1 ? 2 : avail * 2 < total ? 1 : 0;
  EXPECT_EQ(r.status, want) << r.out;
  EXPECT_NE(
      r.out.find("| 'available_2048kB'=" + std::to_string(avail) + ";" + std::to_string(total / 2) +
                 (total % 2 ? ".50" : "") + ";1;0;" + std::to_string(total) + "\n"),
      std::string::npos)
      << r.out;
}

// The live view on the real kernel: a holder started while it runs shows within two refreshes
// with its exact hugetlb MiB (four touched 2 MiB pages).
TEST_F(RealPool, LiveViewShowsTheHolder) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  TmuxSession t(100, 60,
                "exec env LANG=C.UTF-8 " + shell_quote(stat_binary()) + " --live --watch 0.5");
  std::string s;
  ASSERT_TRUE(t.wait_for(
      [](const std::string& x) { return x.find("Findings") != std::string::npos; }, 5, &s))
      << s;
  t.keys({"h"});  // by hugetlb: the holder is among the first rows
  ASSERT_TRUE(holder_.start("8", "4", "0"));
  auto started = std::chrono::steady_clock::now();
  std::string row;
  auto shown = [&](const std::string& screen) {
    std::istringstream lines(screen);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream w(line);
      std::string pid, name, hugetlb;
      if (w >> pid >> name >> hugetlb && pid == std::to_string(holder_.pid)) {
        row = pid + " " + name + " " + hugetlb;
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(t.wait_for(shown, 1.5, &s)) << s;
  EXPECT_LE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  EXPECT_EQ(row, std::to_string(holder_.pid) + " hugepage-holder 8.0") << s;
  t.keys({"q"});
}

// The scans of a repeated reading (the live view's) with their memo: the holder's figures as a
// scan without memo gives them, each time; its status kept open while it lives, closed after.
TEST(ProcessScan, MemoGivesTheSameFigures) {
  Holder holder;
  ASSERT_TRUE(holder.start("0", "0", "4"));
  ReadOptions plain;
  plain.top = 100000;
  auto row = [&holder](const Picture& pic) {
    for (const ProcessUsage& u : pic.processes)
      if (u.pid == holder.pid)
        return u.name + " " + std::to_string(u.hugetlb_kb) + " " + std::to_string(u.thp_kb);
    return std::string("absent");
  };
  std::string want = row(read_picture(plain));
  if (want == "absent") GTEST_SKIP() << "the THP region got no huge page here";
  ProcessMemo memo;
  ReadOptions with_memo = plain;
  with_memo.process_memo = &memo;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(row(read_picture(with_memo)), want) << "scan " << i;
    EXPECT_EQ(memo.status.count(holder.pid), 1u);
  }
  int pid = holder.pid;
  holder.stop();
  read_picture(with_memo);
  EXPECT_EQ(memo.status.count(pid), 0u);
}

// A process that names itself with escape sequences (15 bytes, the kernel's limit) and holds
// huge pages: the terminal gets them made visible, JSON the real name.
TEST_F(RealPool, EscapeNamedProcessIsShownVisible) {
  const std::string name = "\x1b[2J\x1b]0;x\x07\\n\xff";
  ASSERT_LE(name.size(), 15u);
  ASSERT_TRUE(holder_.start("1", "1", "0", name));
  RunResult text = run_stat({"--top", "100000"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.out.find('\x07'), std::string::npos);
  const std::string row = std::to_string(holder_.pid) + "  \\x1b[2J\\x1b]0;x\\x07\\n\\xff  ";
  EXPECT_NE(text.out.find(row), std::string::npos) << text.out;
  json doc = json::parse(run_stat({"--json", "--top", "100000"}).out);
  bool found = false;
  for (const json& p : doc["processes"])
    if (p["pid"] == holder_.pid) {
      found = true;
      EXPECT_EQ(p["name"], "\x1b[2J\x1b]0;x\x07\\n\xef\xbf\xbd");
      EXPECT_EQ(p["hugetlb_kb"], 2048);
    }
  EXPECT_TRUE(found);
}

// With overcommit set, a mapping may get available + overcommit - surplus pages if memory
// allows: exactly that many map, one more does not.
TEST_F(RealPool, HeadroomWithSurplusIsWhatAMappingGets) {
  const char kOver[] = "/sys/kernel/mm/hugepages/hugepages-2048kB/nr_overcommit_hugepages";
  long over0 = read_number(kOver);
  ASSERT_GE(over0, 0);
  struct Restore {
    const char* path;
    long v;
    ~Restore() { EXPECT_TRUE(write_number(path, v)); }
  } restore{kOver, over0};
  ASSERT_TRUE(write_number(kOver, over0 + 8));
  auto pool = [] {
    json doc = json::parse(run_stat({"--json", "--top", "0"}).out);
    for (const json& p : doc["pools"])
      if (p["size_kb"] == 2048) return p;
    return json();
  };
  json before = pool();
  long avail = before["available"], with = before["available_with_surplus"];
  EXPECT_EQ(with, avail + over0 + 8 - before["surplus"].get<long>());
  EXPECT_GE(with, avail + 8);
  RunResult text = run_stat({"--top", "0"});
  EXPECT_NE(text.out.find("with surplus pages, if memory allows: 2048kB (2 MiB) " +
                          std::to_string(with) + " (" + std::to_string(avail) + " available + "),
            std::string::npos)
      << text.out;
  Holder more;
  EXPECT_FALSE(more.start(std::to_string(with + 1), "0", "0"));  // beyond the headroom
  more.stop();
  ASSERT_TRUE(holder_.start(std::to_string(with), "0", "0"));
  json after = pool();
  EXPECT_EQ(after["available"], 0);
  EXPECT_EQ(after["available_with_surplus"], 0);
  EXPECT_EQ(after["surplus"], over0 + 8);
}

// A process that exits after the folder was listed is skipped and counted.
TEST(ProcessScan, ProcessExitsMidScan) {
  static Holder holder;
  ASSERT_TRUE(holder.start("0", "0", "4"));
  Source src;
  ProcessUsage p;
  ASSERT_TRUE(read_process(src, std::to_string(holder.pid), &p));
  if (p.thp_kb == 0) GTEST_SKIP() << "the THP region got no huge page here";
  int pid = holder.pid;
  Picture before;
  scan_processes(src, 100000, &before);
  bool listed = false;
  for (const ProcessUsage& u : before.processes) listed |= u.pid == pid;
  EXPECT_TRUE(listed);
  Picture pic;
  scan_processes(src, 100000, &pic, [] { holder.stop(); });
  for (const ProcessUsage& u : pic.processes) EXPECT_NE(u.pid, pid);
  EXPECT_GE(pic.unreadable_processes, 1);
  EXPECT_TRUE(pic.processes_scanned);
}

// THP in use and the holder among the machine's processes: its figures are its own
// smaps_rollup's, its name its own (statm is read instead of status while no hugetlb page is
// in use), and repeated readings walk it, as the last reading's top process, every time.
TEST(ProcessScan, TheHolderIsFoundAndKeptFresh) {
  Holder holder;
  ASSERT_TRUE(holder.start("0", "0", "8"));
  Source src;
  ProcessUsage own;
  ASSERT_TRUE(read_process(src, std::to_string(holder.pid), &own));
  if (own.thp_kb == 0) GTEST_SKIP() << "the THP region got no huge page here";
  ReadOptions opts;
  opts.top = 100000;
  ProcessSchedule schedule;
  opts.schedule = &schedule;
  for (int reading = 0; reading < 3; reading++) {
    Picture pic = read_picture(opts);
    const ProcessUsage* found = nullptr;
    for (const ProcessUsage& u : pic.processes)
      if (u.pid == holder.pid) found = &u;
    ASSERT_NE(found, nullptr) << reading;
    EXPECT_EQ(found->name, "hugepage-holder");
    EXPECT_EQ(found->anon_kb.n, own.anon_kb.n);
    EXPECT_EQ(found->age_s, 0) << "the top process is walked at every reading";
    EXPECT_LE(pic.processes_walked, pic.processes_seen);
  }
}
