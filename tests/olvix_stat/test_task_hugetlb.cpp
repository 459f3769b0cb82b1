// The task iterator on the real kernel as root: its table equals the HugetlbPages line of every
// process's status, in this PID namespace and in a new one, whose numbers it then gives. The
// pool is put back however the test ends.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "olvix_stat/read/task_hugetlb.h"
#include "tests/olvix_stat/run_stat.h"

namespace {

const char kNr[] = "/sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages";

// A private MAP_HUGETLB mapping of pages 2 MiB pages, touched of them touched.
struct Holder {
  std::unique_ptr<qtest::ChildProcess> child;
  bool start(int pages, int touched) {
    qtest::ChildOptions o;
    o.argv = {OLVIX_STAT_RESERVER, "private", std::to_string(pages), std::to_string(touched)};
    o.err = qtest::Stream::kInherit;
    child = std::make_unique<qtest::ChildProcess>(o);
    return child->wait_out("ready\n", 60000) && child->out() == "ready\n";
  }
};

// kB by pid of every process whose status shows hugetlb pages.
std::map<int, int64_t> status_table() {
  std::map<int, int64_t> out;
  DIR* d = opendir("/proc");
  while (dirent* e = d ? readdir(d) : nullptr) {
    int pid = atoi(e->d_name);
    if (pid <= 0) continue;
    std::string s = read_text("/proc/" + std::string(e->d_name) + "/status");
    size_t at = s.find("\nHugetlbPages:");
    if (at != std::string::npos && atoll(s.c_str() + at + 14) > 0)
      out[pid] = atoll(s.c_str() + at + 14);
  }
  if (d) closedir(d);
  return out;
}

std::map<int, int64_t> iterator_table(TaskHugetlb* t) {
  std::unordered_map<int, int64_t> kb;
  EXPECT_TRUE(task_hugetlb_read(t, &kb));
  return std::map<int, int64_t>(kb.begin(), kb.end());
}

std::string self_exe() {
  char b[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", b, sizeof b - 1);
  return n > 0 ? std::string(b, (size_t)n) : "";
}

TEST(TaskHugetlb, AsEveryStatusSaysHereAndInANewPidNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to size the huge-page pool and load BPF";
  std::string why;
  TaskHugetlb* t = task_hugetlb_open(&why);
  if (!t) GTEST_SKIP() << "no task iterator here: " << why;
  long old = read_number_file(kNr);
  ASSERT_GE(old, 0);
  struct Restore {
    long old;
    TaskHugetlb* t;
    ~Restore() {
      write_number_file(kNr, old);
      task_hugetlb_close(t);
    }
  } restore{old, t};
  ASSERT_TRUE(write_number_file(kNr, old + 12));
  if (read_number_file(kNr) < old + 12) GTEST_SKIP() << "cannot have 12 more huge pages here";
  Holder h;
  ASSERT_TRUE(h.start(8, 3));
  std::map<int, int64_t> it = iterator_table(t);
  EXPECT_EQ(it, status_table());
  EXPECT_EQ(it[h.child->pid()], 3 * 2048);

  RunResult inner = run_program({"unshare", "--pid", "--fork", "--mount-proc", self_exe(),
                                 "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=TaskHugetlb.DISABLED_InsideANewPidNamespace"});
  EXPECT_EQ(inner.status, 0) << inner.out << inner.err;
  EXPECT_NE(inner.out.find("[  PASSED  ] 1 test."), std::string::npos) << inner.out;
}

// Run by the test above in a PID namespace of its own: the holder has a small number there.
TEST(TaskHugetlb, DISABLED_InsideANewPidNamespace) {
  std::string why;
  TaskHugetlb* t = task_hugetlb_open(&why);
  ASSERT_NE(t, nullptr) << why;
  Holder h;
  ASSERT_TRUE(h.start(2, 2));
  EXPECT_LT(h.child->pid(), 10);
  std::map<int, int64_t> it = iterator_table(t);
  EXPECT_EQ(it, (std::map<int, int64_t>{{h.child->pid(), 2 * 2048}}));
  EXPECT_EQ(it, status_table());
  task_hugetlb_close(t);
}

}  // namespace
