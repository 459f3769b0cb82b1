// Who holds the reserved pages, on the real kernel as root: a private MAP_HUGETLB mapping of
// 48 pages with 20 touched holds 28, a MAP_NORESERVE one none, a hugetlbfs file mapped shared
// by two processes counts once, a System V SHM_HUGETLB segment its untouched pages, a forked
// child's copy of a private mapping none, a hugetlb memfd shared with a child the pages no one
// touched, a file whose toucher has exited its pages not cached; with no other reservation the
// sum attributed is HugePages_Rsvd. The pool, the mount and the files are put back or removed
// however the test ends.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/olvix_stat/run_stat.h"
#include "tests/support/tempdir.h"

using nlohmann::json;

namespace {

const char kNr[] = "/sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages";
const char kRsvd[] = "/sys/kernel/mm/hugepages/hugepages-2048kB/resv_hugepages";

struct Reserver {
  std::unique_ptr<qtest::ChildProcess> child;
  pid_t pid = -1, forked = -1;  // forked: the child of the forking modes
  bool start(const std::vector<std::string>& args) {
    qtest::ChildOptions options;
    options.argv = {OLVIX_STAT_RESERVER};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.err = qtest::Stream::kInherit;
    child = std::make_unique<qtest::ChildProcess>(options);
    pid = child->pid();
    if (!child->wait_out("ready\n", 60000)) return false;
    std::string out = child->out();
    if (out.rfind("child ", 0) == 0) {
      forked = atoi(out.c_str() + 6);
      out.erase(0, out.find('\n') + 1);
    }
    return out == "ready\n";
  }
};

TEST(RealReservations, EachKindAttributedAsTheKernelCountsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to size the huge-page pool";
  long old = read_number_file(kNr);
  ASSERT_GE(old, 0);
  if (read_number_file(kRsvd) != 0) GTEST_SKIP() << "other reservations exist on this machine";
  qtest::TempDir dir;  // removed after the mount inside it is gone
  struct Restore {
    long old;
    std::string mount, file, file2;
    ~Restore() {
      if (!file.empty()) unlink(file.c_str());
      if (!file2.empty()) unlink(file2.c_str());
      if (!mount.empty()) umount(mount.c_str());
      write_number_file(kNr, old);
    }
  } restore{old, "", "", ""};
  ASSERT_TRUE(write_number_file(kNr, old + 100));
  if (read_number_file(kNr) < old + 100) GTEST_SKIP() << "cannot reserve 100 huge pages here";
  std::string mnt = dir.file("huge");
  ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
  ASSERT_EQ(mount("none", mnt.c_str(), "hugetlbfs", 0, "pagesize=2M"), 0);
  restore.mount = mnt;
  restore.file = mnt + "/shared";
  restore.file2 = mnt + "/left";

  Reserver priv, nores, file1, file2, shm, forked, memfd;
  ASSERT_TRUE(priv.start({"private", "48", "20"}));
  ASSERT_TRUE(nores.start({"noreserve", "16"}));
  ASSERT_TRUE(file1.start({"file", restore.file, "10", "4"}));
  ASSERT_TRUE(file2.start({"file", restore.file, "10", "4"}));
  ASSERT_TRUE(shm.start({"shm", "6", "2"}));
  ASSERT_TRUE(forked.start({"forked", "12", "5"}));
  ASSERT_GT(forked.forked, 0);
  ASSERT_TRUE(memfd.start({"memfd", "8", "3"}));
  ASSERT_GT(memfd.forked, 0);
  // A file whose toucher has gone: its 3 cached pages are no longer reserved, though the
  // process mapping it now has touched none of them.
  {
    Reserver toucher;
    ASSERT_TRUE(toucher.start({"file", restore.file2, "7", "3"}));
  }
  Reserver later;
  ASSERT_TRUE(later.start({"file", restore.file2, "7", "0"}));

  json doc = json::parse(run_stat({"--json", "--top", "50"}).out);
  std::map<int, long> reserved;
  for (const json& p : doc["processes"])
    if (p.contains("reserved_kb") && p["reserved_kb"].contains("2048"))
      reserved[p["pid"].get<int>()] = p["reserved_kb"]["2048"].get<long>() / 2048;
  EXPECT_EQ(reserved[priv.pid], 28);
  EXPECT_EQ(reserved.count(nores.pid), 0u);
  EXPECT_EQ(reserved[file1.pid], 6);  // the file's, shown with each process mapping it
  EXPECT_EQ(reserved[file2.pid], 6);
  EXPECT_EQ(reserved[shm.pid], 4);
  EXPECT_EQ(reserved[forked.pid], 7);
  EXPECT_EQ(reserved.count(forked.forked), 0u);  // a fork's copy: the mapper keeps them
  EXPECT_EQ(reserved[memfd.pid], 5);             // its child touched none, but they are shared
  EXPECT_EQ(reserved[memfd.forked], 5);
  EXPECT_EQ(reserved[later.pid], 4);
  long rsvd = doc["meminfo"]["HugePages_Rsvd"].get<long>();
  EXPECT_EQ(rsvd, 28 + 6 + 4 + 7 + 5 + 4);  // each file counted once
  EXPECT_EQ(doc["unexplained_reserved_pages"]["2048"], 0);

  std::string text = run_stat({"--top", "50"}).out;
  EXPECT_NE(text.find("pid " + std::to_string(priv.pid) +
                      " (reserver) holds 28 reserved 2048kB pages it has not touched"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  reserved pages no live process explains: 2048kB 0"), std::string::npos);

  // The exporter's reading, which shows no mounts, still knows the hugetlbfs file's mappers.
  std::string metrics = run_stat({"--prometheus", "--top", "50"}).out;
  for (const auto& [pid, bytes] : std::vector<std::pair<int, long>>{{priv.pid, 28L << 21},
                                                                    {file1.pid, 6L << 21},
                                                                    {file2.pid, 6L << 21},
                                                                    {shm.pid, 4L << 21}})
    EXPECT_NE(
        metrics.find("olvix_process_hugepage_bytes{pid=\"" + std::to_string(pid) +
                     "\",name=\"reserver\",kind=\"reserved\"} " + std::to_string(bytes) + "\n"),
        std::string::npos)
        << pid << "\n"
        << metrics;
}

}  // namespace
