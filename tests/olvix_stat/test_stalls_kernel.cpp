// olvix-stat --stalls on this machine's kernel, as root: a workload that fragments memory
// (4 KiB pages with every other one freed, the holes filled with a sparse file's page cache)
// and a child that faults a MADV_HUGEPAGE region, attributed to its pid with the THP outcomes
// proc/vmstat counted; the hugetlb pool grown under fragmentation for the process that wrote;
// and the programs gone from the kernel however olvix-stat ends; the live view's Stalls section in
// a real terminal (tmux).
#include <gtest/gtest.h>
#include <bpf/bpf.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <thread>
#include <nlohmann/json.hpp>

#include "olvix_stat/stalls/stall_maps.h"
#ifdef OLVIX_STAT_TMUX
#include "tests/olvix_stat/live/tmux_session.h"
#endif
#include "tests/olvix_stat/run_stat.h"
#include "tests/stat_exporter/http_client.h"
#include "tests/stat_exporter/prometheus_server.h"
#include "tests/stat_exporter/stat_process.h"

using nlohmann::json;

namespace {

// Runs the olvix-stat binary against the live kernel and holds its figures against /proc/vmstat,
// the pool size and the list of loaded BPF programs. StallKernel skips a test unless it is root,
// the kernel has BTF and no olvs_ program is loaded; Fragmented builds on it, saving settings and
// breaking up free memory, and undoes both in TearDown. A tracing test waits for six attached
// programs, then runs its workload, then ends the tracer and reads what it printed. Settings,
// counters and BPF programs belong to the whole machine, so these tests must not run beside one
// another or another tracer.
const char kProactiveness[] = "/proc/sys/vm/compaction_proactiveness";
const char kDefrag[] = "/sys/kernel/mm/transparent_hugepage/defrag";
const char kEnabled[] = "/sys/kernel/mm/transparent_hugepage/enabled";
const char kNr[] = "/proc/sys/vm/nr_hugepages";

// The THP setting files list their choices with the current one in brackets: in "always [madvise]
// never" the brackets are at 7 and 15, so substr(8, 7) gives "madvise". Text without a bracket
// pair, such as a plain number, comes back whole, which lets setting() read both kinds of file.
std::string bracketed(const std::string& text) {
  size_t a = text.find('['), b = text.find(']');
  return a != std::string::npos && b > a ? text.substr(a + 1, b - a - 1) : text;
}

bool write_text(const std::string& path, const std::string& v) {
  std::ofstream out(path);
  out << v << "\n";
  // The flush hands the bytes to the kernel before the stream's state is read. Left to the
  // destructor, the write would happen after the result was taken, and a value the kernel refuses
  // would still return true.
  out.flush();
  return (bool)out;
}

// Gives a value in the form write_text can put back: trailing newlines go first, then the
// bracketed word is cut out. Fragmented depends on this round trip to save and restore its
// settings.
std::string setting(const std::string& path) {
  std::string t = read_text(path);
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return bracketed(t);
}

// The key is given without its colon. The kB figure is divided by 1024 and rounded down, and -1
// means that no line has the key, so callers must check before they use the result as a size.
long meminfo_mib(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string k;
  long kb = 0;
  std::string unit;
  while (in >> k >> kb) {
    // Takes the rest of the line, which is " kB" or, for counts such as HugePages_Total, nothing.
    // Reading a unit with >> would swallow the next line's key wherever the unit is absent.
    std::getline(in, unit);
    if (k == key + ":") return kb / 1024;
  }
  return -1;
}

// A snapshot of counters that grow from boot and cover the whole machine, so only the difference
// of two snapshots says something about a test.
std::map<std::string, long long> vmstat() {
  std::map<std::string, long long> m;
  std::ifstream in("/proc/vmstat");
  std::string k;
  long long v;
  while (in >> k >> v) m[k] = v;
  return m;
}

// The names of the programs attached through a link now whose names start with olvs_.
std::vector<std::string> attached_stall_programs() {
  std::vector<std::string> names;
  // Passing 0 asks for the lowest id there is; each call then moves id to the next higher one,
  // until the kernel has none left and returns an error, which ends the loop.
  for (__u32 id = 0; bpf_link_get_next_id(id, &id) == 0;) {
    int fd = bpf_link_get_fd_by_id(id);
    // A link can go away between the listing of its id and this call, so a failure here skips it
    // and is no error.
    if (fd < 0) continue;
    bpf_link_info link{};
    __u32 len = sizeof(link);
    if (bpf_obj_get_info_by_fd(fd, &link, &len) == 0) {
      // The link's info carries the program's id but not its name, so the program has to be opened
      // as well.
      int pfd = bpf_prog_get_fd_by_id(link.prog_id);
      bpf_prog_info prog{};
      __u32 plen = sizeof(prog);
      if (pfd >= 0 && bpf_obj_get_info_by_fd(pfd, &prog, &plen) == 0 &&
          std::string(prog.name).rfind("olvs_", 0) == 0)
        names.push_back(prog.name);
      if (pfd >= 0) close(pfd);
    }
    // An open descriptor keeps a link, and through it the program, alive. One left open here would
    // make the detach checks see programs that this very function holds.
    close(fd);
  }
  return names;
}

// Every loaded program whose name starts with olvs_, attached or not.
int loaded_stall_programs() {
  // Counts more than attached_stall_programs does: a program stays loaded while something still
  // refers to it, even when its link is gone. Tests that need a clean kernel wait for this count
  // to reach 0.
  int n = 0;
  for (__u32 id = 0; bpf_prog_get_next_id(id, &id) == 0;) {
    int fd = bpf_prog_get_fd_by_id(id);
    bpf_prog_info prog{};
    __u32 len = sizeof(prog);
    if (fd >= 0 && bpf_obj_get_info_by_fd(fd, &prog, &len) == 0 &&
        std::string(prog.name).rfind("olvs_", 0) == 0)
      n++;
    if (fd >= 0) close(fd);
  }
  return n;
}

// The condition is tried before the clock is read, so one that already holds returns at once. The
// deadline is looked at after a failed try, so a call can last longer than ms by one 20 ms sleep
// and the time the condition itself takes.
bool wait_for(const std::function<bool()>& done, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::unique_ptr<qtest::ChildProcess> start(const std::vector<std::string>& argv) {
  qtest::ChildOptions o;
  o.argv = argv;
  o.die_with_parent = true;
  return std::make_unique<qtest::ChildProcess>(o);
}

// olvix-stat --stalls, started and awaited until its programs are attached.
std::unique_ptr<qtest::ChildProcess> start_trace(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {stat_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto c = start(argv);
  // Tracing is complete once six olvs_ programs have links. A workload started earlier would raise
  // the counters in /proc/vmstat without being seen by the trace, and the two would not agree.
  bool attached = wait_for([] { return attached_stall_programs().size() == 6; }, 10000);
  // ASSERT_TRUE returns without a value and so cannot be used in a function that returns one.
  // After a failure here the caller still gets the child and goes on.
  EXPECT_TRUE(attached) << c->err();
  return c;
}

// The pointer refers into doc and is valid only as long as doc is. nullptr means the pid has no
// row. doc must already hold stalls.processes, because operator[] on a const json does not add a
// key that is absent.
const json* process_row(const json& doc, long pid) {
  for (const json& p : doc["stalls"]["processes"])
    if (p["pid"] == pid) return &p;
  return nullptr;
}

// Gate for the tests that load programs. Root is checked first because listing program ids needs
// privileges: for an ordinary user the count of loaded programs would come out as 0 and look like
// an idle kernel. A skip in SetUp keeps the test body from running.
class StallKernel : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to load BPF programs and change the kernel";
    if (access("/sys/kernel/btf/vmlinux", R_OK) != 0)
      GTEST_SKIP() << "the kernel has no BTF (/sys/kernel/btf/vmlinux)";
    // The kernel frees an earlier test's programs a moment after their descriptors closed.
    if (!wait_for([] { return loaded_stall_programs() == 0; }, 5000))
      GTEST_SKIP() << "another olvix-stat --stalls is tracing";
  }
};

// Fragmented memory for one test, and every setting it changes written back.
class Fragmented : public StallKernel {
 protected:
  void SetUp() override {
    StallKernel::SetUp();
    // GTEST_SKIP returns from the base class's SetUp only. Without this check the code below would
    // go on to change kernel settings for a test that will not run.
    if (IsSkipped()) return;
    // Saved before the first write, since TearDown also runs when an assertion below stops SetUp
    // half way. The hugetlb pool size is not changed here but by HugetlbPoolGrowthForTheWriter,
    // and it is put back by the same loop.
    saved_ = {{kProactiveness, setting(kProactiveness)},
              {kDefrag, setting(kDefrag)},
              {kEnabled, setting(kEnabled)},
              {kNr, setting(kNr)}};
    // Proactiveness 0 turns off proactive compaction, which could otherwise rebuild huge blocks in
    // the background before the workload asks for them. The two madvise settings limit THP, and
    // the direct work done for it at a fault, to regions that asked for it.
    ASSERT_TRUE(write_text(kProactiveness, "0"));
    ASSERT_TRUE(write_text(kDefrag, "madvise"));
    ASSERT_TRUE(write_text(kEnabled, "madvise"));
    long avail = meminfo_mib("MemAvailable");
    // Also stops on the -1 that meminfo_mib returns when the key is not found.
    ASSERT_GT(avail, 1024);
    fragmenter_ = start({workload(), "fragment", std::to_string(avail / 2)});
    ASSERT_TRUE(fragmenter_->wait_out("ready\n", 120000)) << fragmenter_->err();
    cache_ = dir_.path() + "/sparse";
    // MemFree is read after the fragmenter has said "ready", so it counts the holes that process
    // has just freed. Read earlier, it would give the cache child the wrong amount to fill.
    auto cache = start({workload(), "cache", cache_, std::to_string(meminfo_mib("MemFree"))});
    // Page cache belongs to the file and not to the process that read it, so the holes stay filled
    // after this child has exited. Unlinking the file in TearDown gives that memory up.
    ASSERT_TRUE(cache->wait_exit(180000));
    ASSERT_EQ(cache->exit_code(), 0) << cache->err();
  }
  void TearDown() override {
    // The fragmenter goes first, so that its memory is free again before the pool size and the
    // other settings are written back.
    fragmenter_.reset();
    if (!cache_.empty()) unlink(cache_.c_str());
    for (const auto& [path, value] : saved_) {
      EXPECT_TRUE(write_text(path, value)) << path;
      // Read back because a successful write does not prove the value took hold: nr_hugepages
      // accepts a number and may end up with fewer pages.
      EXPECT_EQ(setting(path), value) << path;
    }
  }
  static std::string workload() { return OLVIX_STAT_STALL_WORKLOAD; }

  qtest::TempDir dir_;
  // Empty until SetUp gets to the cache step, which tells TearDown whether there is a file to
  // unlink.
  std::string cache_;
  std::unique_ptr<qtest::ChildProcess> fragmenter_;
  // Pairs of path and value, written back in this order. Empty for a skipped test, whose TearDown
  // then changes nothing.
  std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace

TEST_F(Fragmented, ThpFaultsStallAndTheirOutcomesMatchVmstat) {
  auto trace = start_trace({"--stalls", "300", "--json"});
  // The kernel decides whether a fault compacts or reclaims directly: the child runs again
  // (at most three times) until proc/vmstat shows that it stalled both ways.
  std::map<std::string, long long> before, after;
  std::unique_ptr<qtest::ChildProcess> thp;
  // Gives the number of direct compactions and of direct reclaims. The kernel counts the latter
  // per zone under names starting with allocstall_, so these are added up. A missing compact_stall
  // reads as 0.
  auto stalls = [](const std::map<std::string, long long>& m) {
    long long reclaim = 0;
    for (const auto& [k, v] : m)
      if (k.rfind("allocstall_", 0) == 0) reclaim += v;
    return std::make_pair(m.count("compact_stall") ? m.at("compact_stall") : 0, reclaim);
  };
  for (int attempt = 0; attempt < 3; attempt++) {
    // Taken anew in each round, so that before and after enclose just the child whose pid is
    // looked up below. Children of earlier rounds have pids of their own in the same trace.
    before = vmstat();
    thp = start({workload(), "thp", "2048"});
    ASSERT_TRUE(thp->wait_exit(120000));
    ASSERT_EQ(thp->exit_code(), 0) << thp->err();
    after = vmstat();
    if (stalls(after).first > stalls(before).first && stalls(after).second > stalls(before).second)
      break;
  }
  // Ends the 300 s window early; the report for the time traced so far is still printed and the
  // exit status is 0.
  trace->signal(SIGINT);
  ASSERT_TRUE(trace->wait_exit(10000));
  ASSERT_EQ(trace->exit_code(), 0) << trace->err();
  json doc = json::parse(trace->out());
  const json* row = process_row(doc, thp->pid());
  ASSERT_NE(row, nullptr) << trace->out();
  // The kernel keeps 15 characters of a process name, so the workload's longer file name is cut to
  // this.
  EXPECT_EQ((*row)["name"], "olvix_stat_stal");
  EXPECT_GT((*row)["direct_compaction"]["count"].get<long>(), 0) << *row;
  EXPECT_GT((*row)["direct_reclaim"]["count"].get<long>(), 0) << *row;
  EXPECT_GT((*row)["direct_reclaim"]["pages"].get<long>(), 0) << *row;
  long got = after["thp_fault_alloc"] - before["thp_fault_alloc"];
  long fell = after["thp_fault_fallback"] - before["thp_fault_fallback"];
  // One process's row equals a machine-wide difference only while nothing else faults huge pages.
  // The madvise mode set by Fragmented keeps processes that did not ask for them out of the count.
  EXPECT_EQ((*row)["thp_faults"]["got"], got);
  EXPECT_EQ((*row)["thp_faults"]["fell_back"], fell);
  EXPECT_EQ(got + fell, 1024);  // 2 GiB in 2 MiB faults
  EXPECT_GT((*row)["slow_path"]["time_s"].get<double>(), 0);
  // The window's totals against proc/vmstat's over the same window.
  const json& s = doc["stalls"];
  EXPECT_EQ(s["total"]["thp_faults"]["got"], s["vmstat"]["thp_fault_alloc"]);
  EXPECT_EQ(s["total"]["thp_faults"]["fell_back"], s["vmstat"]["thp_fault_fallback"]);
  // Compaction the child ran in its own faults is a stall of that child, so its pid must not turn
  // up among the background compactors.
  for (const json& b : s["background_compaction"]) EXPECT_NE(b["pid"], thp->pid());
}

TEST_F(Fragmented, HugetlbPoolGrowthForTheWriter) {
  long nr0 = atol(setting(kNr).c_str());
  auto trace = start_trace({"--stalls", "120", "--json", "--pid", std::to_string(getpid())});
  // The kernel allocates the pages inside this write, in the context of the writing process, which
  // is why the trace is limited to getpid(). The write can succeed with fewer pages than asked
  // for, so nr1 is read back: had 900 of the 1024 been found, got would be 900 and asked at least
  // that.
  ASSERT_TRUE(write_text(kNr, std::to_string(nr0 + 1024)));
  long nr1 = atol(setting(kNr).c_str());
  trace->signal(SIGTERM);
  ASSERT_TRUE(trace->wait_exit(10000));
  ASSERT_EQ(trace->exit_code(), 0) << trace->err();
  json doc = json::parse(trace->out());
  EXPECT_EQ(doc["stalls"]["pid"], getpid());
  ASSERT_EQ(doc["stalls"]["processes"].size(), 1u) << trace->out();
  const json* row = process_row(doc, getpid());
  ASSERT_NE(row, nullptr) << trace->out();
  EXPECT_GT(nr1, nr0);
  EXPECT_EQ((*row)["hugetlb_growth"]["got"], nr1 - nr0) << *row;
  EXPECT_GE((*row)["hugetlb_growth"]["asked"].get<long>(), nr1 - nr0) << *row;
  EXPECT_EQ((*row)["thp_faults"]["got"], 0);
}

TEST_F(StallKernel, ProgramsDetachHoweverItEnds) {
  // SIGKILL cannot be caught, so no code of olvix-stat runs on that way out. The programs then go
  // because the kernel closes the dead process's descriptors.
  for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
    auto trace = start_trace({"--stalls", "120"});
    trace->signal(sig);
    ASSERT_TRUE(trace->wait_exit(10000));
    if (sig == SIGKILL)
      EXPECT_EQ(trace->term_signal(), SIGKILL);
    else
      EXPECT_EQ(trace->exit_code(), 0) << sig << trace->err();
    // rfind with position 0 gives 0 when the output starts with the text and npos otherwise. A
    // killed process prints no report; the other two signals still bring one.
    EXPECT_EQ(trace->out().rfind("Allocation stalls over ", 0),
              sig == SIGKILL ? std::string::npos : 0);
    EXPECT_TRUE(wait_for([] { return attached_stall_programs().empty(); }, 5000)) << sig;
    // The kernel frees the programs themselves a moment after their last descriptor closed.
    EXPECT_TRUE(wait_for([] { return loaded_stall_programs() == 0; }, 5000)) << sig;
  }
}

TEST_F(StallKernel, WithoutCapabilitiesTheCountersInstead) {
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to drop capabilities";
  // CAP_SYS_ADMIN is dropped in each case because the kernel accepts it in place of CAP_BPF and
  // CAP_PERFMON; with it left in, nothing would be lacking. Dropping from the bounding set works
  // because root's capabilities are limited by that set at the next exec.
  struct Case {
    const char* dropped;
    std::string lacks;
  } cases[] = {{"-perfmon,-sys_admin", "CAP_PERFMON"},
               {"-bpf,-sys_admin", "CAP_BPF"},
               {"-bpf,-perfmon,-sys_admin", "CAP_BPF, CAP_PERFMON"}};
  for (const Case& c : cases) {
    RunResult r = run_program(
        {"/usr/bin/setpriv", "--bounding-set", c.dropped, stat_binary(), "--stalls", "0.2"});
    std::string why =
        "--stalls needs root, or CAP_BPF and CAP_PERFMON; this process lacks " + c.lacks;
    // The exit status is 1 although a report with the kernel's counters follows on stdout.
    EXPECT_EQ(r.status, 1) << c.dropped;
    EXPECT_EQ(r.err, "olvix-stat: " + why + "\n");
    EXPECT_EQ(r.out.rfind("Allocation stalls over 0.2 s: no per-process trace (" + why +
                              "); the kernel's counters over the window instead\n\n"
                              "Memory pressure stall information (proc/pressure/memory)\n  some ",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("\n\nCompaction and reclaim counters (proc/vmstat): growth and rate over "
                         "the window\n  compact_stall        +"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(loaded_stall_programs(), 0);
  }
  RunResult j = run_program({"/usr/bin/setpriv", "--bounding-set", "-perfmon,-sys_admin",
                             stat_binary(), "--stalls", "0.2", "--json"});
  EXPECT_EQ(j.status, 1);
  json doc = json::parse(j.out)["stalls"];
  EXPECT_EQ(doc["traced"], false);
  EXPECT_TRUE(doc["pressure"]["some"]["stalled_s"].is_number());
  EXPECT_TRUE(doc["counters"]["compact_stall"].is_number());
}

TEST_F(StallKernel, WatchReportsEachWindowWhileAttached) {
  // 1.3 s in windows of 0.5 s gives 0.5, 0.5 and a last one of the remaining 0.3, with one JSON
  // document on a line of its own for each.
  RunResult r = run_stat({"--stalls", "1.3", "--watch", "0.5", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<double> seconds;
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t end = r.out.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    seconds.push_back(json::parse(r.out.substr(pos, end - pos))["stalls"]["seconds"]);
    pos = end + 1;
  }
  ASSERT_EQ(seconds.size(), 3u) << r.out;
  EXPECT_NEAR(seconds[0], 0.5, 0.1);
  EXPECT_NEAR(seconds[1], 0.5, 0.1);
  EXPECT_NEAR(seconds[2], 0.3, 0.1);
  RunResult text = run_stat({"--stalls", "0.4", "--watch", "0.2"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(qtest::count_of(text.out, "Allocation stalls over 0.2 s, every process\n"), 2u)
      << text.out;
  // A blank line separates two reports and none comes before the first, so two reports hold this
  // text once.
  EXPECT_EQ(qtest::count_of(text.out, "\n\nAllocation stalls over"), 1u);
}

TEST_F(StallKernel, ExporterServesTheStallFamilies) {
  int port = 0;
  auto server = stat_test::start_listening({"--stalls", "1", "--top", "3"}, &port);
  ASSERT_GT(port, 0);
  ASSERT_TRUE(wait_for([] { return attached_stall_programs().size() == 6; }, 10000));
  auto thp = start({OLVIX_STAT_STALL_WORKLOAD, "thp", "64"});
  ASSERT_TRUE(thp->wait_exit(60000));
  stat_test::HttpReply r = stat_test::http_request(port, "GET", "/metrics", 10000);
  ASSERT_EQ(r.status, 200);
  std::string pid = std::to_string(thp->pid());
  // 64 MiB in 2 MiB faults, got or fallen back
  size_t got = r.body.find("olvix_thp_fault_outcomes_total{result=\"got\",pid=\"" + pid +
                           "\",name=\"olvix_stat_stal\"} ");
  size_t fell = r.body.find("olvix_thp_fault_outcomes_total{result=\"fell_back\",pid=\"" + pid +
                            "\",name=\"olvix_stat_stal\"} ");
  ASSERT_NE(got, std::string::npos) << r.body;
  ASSERT_NE(fell, std::string::npos);
  // The value starts two characters after the first "} " that follows the labels. 64 MiB in faults
  // of 2 MiB makes 32 outcomes, however they divide between got and fell_back.
  EXPECT_EQ(atol(r.body.c_str() + r.body.find("} ", got) + 2) +
                atol(r.body.c_str() + r.body.find("} ", fell) + 2),
            32);
  for (const char* line :
       {"# TYPE olvix_stall_latency_seconds histogram\n",
        "olvix_stall_latency_seconds_bucket{kind=\"direct_compaction\",le=\"+Inf\"} ",
        "olvix_stall_seconds_total{kind=\"direct_reclaim\",pid=\"other\",name=\"\"} ",
        "# TYPE olvix_hugetlb_grow_pages_total counter\n",
        "# TYPE olvix_hugetlb_pool_pages gauge\n"})
    EXPECT_NE(r.body.find(line), std::string::npos) << line;
  EXPECT_EQ(r.body.find("olvix_scrape_errors{source=\"stalls\""), std::string::npos);
  if (!std::string(PROMTOOL_BINARY).empty()) {
    qtest::TempDir dir;
    // The temporary stream is destroyed, and the file with it written and closed, at the end of
    // this statement, before the shell opens it.
    std::ofstream(dir.path() + "/m") << r.body;
    RunResult check = run_program(
        {"/bin/sh", "-c", std::string(PROMTOOL_BINARY) + " check metrics < " + dir.path() + "/m"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out + check.err, "");
  }
  server.reset();
  EXPECT_TRUE(wait_for([] { return attached_stall_programs().empty(); }, 5000));
}

TEST_F(StallKernel, ExporterWithoutCapabilitiesSaysWhyAndServesTheRest) {
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to drop capabilities";
  int port = stat_test::free_port();
  stat_test::Child server("/usr/bin/setpriv",
                          {"--bounding-set", "-perfmon,-sys_admin", stat_binary(), "--listen",
                           "127.0.0.1:" + std::to_string(port), "--stalls", "1"});
  ASSERT_TRUE(server.wait_err("serving http://", 10000)) << server.err();
  std::string why =
      "--stalls needs root, or CAP_BPF and CAP_PERFMON; this process lacks CAP_PERFMON";
  EXPECT_EQ(server.err().rfind("olvix-stat: " + why + "; serving the other metrics\n", 0), 0u)
      << server.err();
  stat_test::HttpReply r = stat_test::http_request(port, "GET", "/metrics", 10000);
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("olvix_scrape_errors{source=\"stalls\",reason=\"" + why + "\"} 1\n"),
            std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find("# TYPE olvix_hugetlb_pool_pages gauge\n"), std::string::npos);
  // Without a trace the stall families are left out altogether; a zero would read as a measured
  // absence of stalls.
  EXPECT_EQ(r.body.find("olvix_stall_seconds_total"), std::string::npos);
}

TEST_F(StallKernel, PrometheusStoresTheStallFamilies) {
  if (std::string(PROMETHEUS_BINARY).empty()) GTEST_SKIP() << "prometheus is not installed";
  int port = 0;
  auto server = stat_test::start_listening({"--stalls", "1"}, &port);
  ASSERT_GT(port, 0);
  stat_test::PrometheusServer prom("olvix", port);
  ASSERT_TRUE(prom.ready()) << prom.log();
  // The child has exited by the time its samples are queried, so the exporter has to go on serving
  // the counters of a pid that is gone.
  auto thp = start({OLVIX_STAT_STALL_WORKLOAD, "thp", "64"});
  ASSERT_TRUE(thp->wait_exit(60000));
  std::string pid = std::to_string(thp->pid());
  std::vector<stat_test::PromSample> faults;
  // A sample appears only after a scrape, so the query is repeated for up to 20 s. The sum joins
  // the got and fell_back series, 32 together for 64 MiB.
  bool stored = wait_for(
      [&] {
        return prom.query("sum(olvix_thp_fault_outcomes_total{job=\"olvix\",pid=\"" + pid + "\"})",
                          &faults) &&
               faults.size() == 1 && faults[0].value == 32;
      },
      20000);
  EXPECT_TRUE(stored) << (faults.empty() ? -1 : faults[0].value);
  std::vector<stat_test::PromSample> buckets, counts;
  ASSERT_TRUE(prom.query(
      "olvix_stall_latency_seconds_bucket{job=\"olvix\",kind=\"direct_compaction\"}", &buckets));
  EXPECT_EQ(buckets.size(), (size_t)STALL_BUCKETS);
  ASSERT_TRUE(prom.query("olvix_stall_latency_seconds_count{job=\"olvix\"}", &counts));
  EXPECT_EQ(counts.size(), 4u);  // one per kind
  std::vector<stat_test::PromSample> q;
  EXPECT_TRUE(
      prom.query("histogram_quantile(0.9, olvix_stall_latency_seconds_bucket{job=\"olvix\"})", &q));
  // histogram_quantile returns a series even for a histogram without observations (its value is
  // NaN), so four kinds give four results whether or not they stalled.
  EXPECT_EQ(q.size(), 4u);
  EXPECT_EQ(server->stop(), 0);
}

#ifdef OLVIX_STAT_TMUX
namespace {

bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// The view on this machine in a 100 x 40 terminal, its shell's pid in d/pid and, once it ends,
// "status=N" on the screen.
std::unique_ptr<TmuxSession> live_session(const qtest::TempDir& d, const std::string& prefix = "") {
  // The inner shell writes its own pid and then execs, through env and the optional prefix, into
  // olvix-stat. The pid stays the same, so a signal sent to the number in d/pid reaches olvix-stat
  // itself.
  std::string view = "echo $$ > " + d.file("pid") + "; cd / && exec env LANG=C.UTF-8 " + prefix +
                     shell_quote(stat_binary()) + " --live --stalls 1 --watch 1";
  // The outer shell survives the view and prints its status; the sleep keeps the terminal open
  // long enough to read it.
  return std::make_unique<TmuxSession>(100, 40,
                                       "sh -c " + shell_quote(view) + "; echo status=$?; sleep 60");
}

// What bpftool lists of olvix-stat's programs (their names start with olvs_).
std::string listed_stall_programs() {
  RunResult r = run_program({OLVIX_BPFTOOL_BINARY, "prog", "show"});
  std::string found;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (has(line, " name olvs_")) found += line + "\n";
  // A failed bpftool gives text that is not empty, so a caller waiting for an empty list cannot
  // mistake the failure for detached programs.
  return r.status == 0 ? found : "bpftool failed: " + r.err;
}

}  // namespace

// A child faulting a MADV_HUGEPAGE region shows under its pid with every fault's outcome; after q
// bpftool lists none of the programs.
TEST_F(StallKernel, LiveViewShowsTheStallsSectionAndDetachesOnQuit) {
  qtest::TempDir d;
  auto t = live_session(d);
  std::string s;
  ASSERT_TRUE(t->wait_for([](const std::string& x) { return has(x, "\n since start "); }, 10, &s))
      << s;
  EXPECT_TRUE(has(s, "\n\u2500 Stalls ")) << s;
  EXPECT_LT(s.find("\u2500 Stalls "), s.find("\u2500 Findings ")) << s;
  ASSERT_TRUE(wait_for([] { return attached_stall_programs().size() == 6; }, 5000));
  auto thp = start({OLVIX_STAT_STALL_WORKLOAD, "thp", "64"});
  ASSERT_TRUE(thp->wait_exit(60000));
  ASSERT_EQ(thp->exit_code(), 0) << thp->err();
  char row[64];
  // The leading newline and the width of 7 tie the match to the start of a table row, so the same
  // digits elsewhere on the screen do not count.
  snprintf(row, sizeof row, "\n %7d  olvix_stat_stal  ", (int)thp->pid());
  ASSERT_TRUE(t->wait_for([&](const std::string& x) { return has(x, row); }, 5, &s)) << s;
  // 64 MiB in 2 MiB faults, each got its huge page or fell back
  std::string line = s.substr(s.find(row) + 1);
  line = line.substr(0, line.find('\n'));
  std::vector<long> cells;  // the last two: THP got, fell back
  std::istringstream w(line);
  // atol turns the cells that are words, such as the name, into 0. That does no harm, as just the
  // last two cells are used.
  for (std::string cell; w >> cell;) cells.push_back(atol(cell.c_str()));
  ASSERT_GE(cells.size(), 2u) << line;
  long got = cells[cells.size() - 2], fell = cells.back();
  EXPECT_EQ(got + fell, 32) << line;
  t->keys({"q"});
  EXPECT_TRUE(t->wait_for([](const std::string& x) { return has(x, "status=0"); }, 5, &s)) << s;
  std::string left;
  EXPECT_TRUE(wait_for([&] { return (left = listed_stall_programs()).empty(); }, 5000)) << left;
}

// SIGINT, SIGTERM, SIGHUP and a fatal signal end the view with the programs detached; without
// the capabilities the section says why in one line and the view goes on.
TEST_F(StallKernel, LiveViewDetachesOnEveryWayOutAndSaysWhyWithoutCapabilities) {
  // A shell reports a child killed by a signal as 128 plus its number, so SIGSEGV (11) shows as
  // 139. The three signals the view handles end it with 0.
  struct Case {
    int signal;
    const char* status;
  } cases[] = {
      {SIGINT, "status=0"}, {SIGTERM, "status=0"}, {SIGHUP, "status=0"}, {SIGSEGV, "status=139"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    qtest::TempDir d;
    auto t = live_session(d);
    std::string s;
    ASSERT_TRUE(t->wait_for([](const std::string& x) { return has(x, "\n since start "); }, 10, &s))
        << s;
    ASSERT_EQ(attached_stall_programs().size(), 6u);
    pid_t pid = atoi(read_text(d.file("pid")).c_str());
    // An empty pid file gives 0, and kill(0, ...) would signal the whole process group of the test
    // itself.
    ASSERT_GT(pid, 0);
    kill(pid, c.signal);
    EXPECT_TRUE(t->wait_for([&](const std::string& x) { return has(x, c.status); }, 5, &s)) << s;
    std::string left;
    EXPECT_TRUE(wait_for([&] { return (left = listed_stall_programs()).empty(); }, 5000)) << left;
  }
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to drop capabilities";
  qtest::TempDir d;
  auto t = live_session(d, "/usr/bin/setpriv --bounding-set -perfmon,-sys_admin ");
  std::string s;
  EXPECT_TRUE(t->wait_for(
      [](const std::string& x) {
        return has(x, "\n\u2500 Stalls ") &&
               has(x,
                   "\n not traced: --stalls needs root, or CAP_BPF and CAP_PERFMON; this "
                   "process lacks CAP_PERFMON\n\n") &&
               has(x, "\u2500 Findings ");
      },
      10, &s))
      << s;
  // Checked while the view is still running, so the 0 means that nothing was loaded and not that
  // it has already been cleaned up.
  EXPECT_EQ(loaded_stall_programs(), 0);
  t->keys({"q"});
  EXPECT_TRUE(t->wait_for([](const std::string& x) { return has(x, "status=0"); }, 5, &s)) << s;
}
#endif
