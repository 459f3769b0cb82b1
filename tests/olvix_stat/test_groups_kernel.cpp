// Control groups on this machine's real kernel, as root: groups of its own on the unified
// hierarchy (hugetlb enabled there for the test) and on v1's memory hierarchy, a helper moved
// into them before it maps hugetlb pages (touching half) and a THP region, and a hugetlb limit
// below what a helper asks that makes the kernel refuse its fault; the same refusal on a v1
// hugetlb hierarchy of the test's own, mounted in a private mount namespace. The pool, the
// groups, the controller and the mount are put back however the test ends.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/olvix_stat/run_stat.h"

using nlohmann::json;

namespace {

const char kNr[] = "/sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages";
const std::string kUnified = "/sys/fs/cgroup/unified/";
const std::string kMemory = "/sys/fs/cgroup/memory/";

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return (bool)out;
}

long read_number(const std::string& path) {
  std::string t = read_text(path);
  return t.empty() ? -1 : atol(t.c_str());
}

// The value of key in a "key value" file.
long stat_value(const std::string& path, const std::string& key) {
  std::istringstream in(read_text(path));
  std::string k;
  long v;
  while (in >> k >> v)
    if (k == key) return v;
  return -1;
}

// A shell line that moves itself into the groups, then becomes the holder.
std::vector<std::string> holder_in(const std::vector<std::string>& procs, const std::string& args) {
  std::string line;
  for (const std::string& p : procs) line += "echo $$ > " + p + " && ";
  // A sanitizer build's holder must die of the SIGBUS a refused fault sends, not report it.
  return {"/bin/sh", "-c",
          line + "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_sigbus=0\" && exec " +
              holder_binary() + " " + args};
}

class RealGroups : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make control groups";
    std::string controllers = read_text(kUnified + "cgroup.controllers");
    if (controllers.find("hugetlb") == std::string::npos)
      GTEST_SKIP() << "the unified hierarchy offers no hugetlb controller here";
    if (read_text(kMemory + "memory.stat").empty())
      GTEST_SKIP() << "no v1 memory hierarchy at " << kMemory;
    old_nr_ = read_number(kNr);
    if (old_nr_ < 0 || !write_text(kNr, std::to_string(old_nr_ + 8) + "\n") ||
        read_number(kNr) != old_nr_ + 8)
      GTEST_SKIP() << "cannot reserve 8 huge pages here";
    enabled_before_ =
        read_text(kUnified + "cgroup.subtree_control").find("hugetlb") != std::string::npos;
    if (!enabled_before_ &&
        (!write_text(kUnified + "cgroup.subtree_control", "+hugetlb\n") ||
         read_text(kUnified + "cgroup.subtree_control").find("hugetlb") == std::string::npos))
      GTEST_SKIP() << "cannot enable hugetlb in " << kUnified << "cgroup.subtree_control";
    enabled_ = !enabled_before_;
    name_ = "olvix-test-" + std::to_string(getpid());
    for (const std::string& d : {kUnified + name_, kUnified + name_ + "-limit", kMemory + name_}) {
      ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d << ": " << strerror(errno);
      made_.push_back(d);
    }
  }
  void TearDown() override {
    if (holder_) holder_->stop();
    holder_.reset();
    for (auto d = made_.rbegin(); d != made_.rend(); ++d) {
      bool gone = false;
      for (int i = 0; i < 50 && !gone; i++) {
        gone = rmdir(d->c_str()) == 0 || errno == ENOENT;
        if (!gone) usleep(20000);
      }
      EXPECT_TRUE(gone) << *d << ": " << strerror(errno);
    }
    if (enabled_) {
      EXPECT_TRUE(write_text(kUnified + "cgroup.subtree_control", "-hugetlb\n"));
      EXPECT_EQ(read_text(kUnified + "cgroup.subtree_control").find("hugetlb"), std::string::npos);
    }
    if (old_nr_ >= 0) {
      EXPECT_TRUE(write_text(kNr, std::to_string(old_nr_) + "\n"));
      EXPECT_EQ(read_number(kNr), old_nr_);
    }
  }

  const json* group_in(const json& doc, const std::string& name) {
    for (const json& g : doc["groups"]["list"])
      if (g["name"] == name) return &g;
    return nullptr;
  }

  long old_nr_ = -1;
  bool enabled_before_ = false, enabled_ = false;
  std::string name_;
  std::vector<std::string> made_;
  std::unique_ptr<qtest::ChildProcess> holder_;
};

}  // namespace

TEST_F(RealGroups, AHolderInAGroupIsShownAsTheKernelCountsIt) {
  const std::string g = kUnified + name_ + "/";
  ASSERT_TRUE(write_text(g + "hugetlb.2MB.max", std::to_string(8 << 20) + "\n"));
  qtest::ChildOptions options;
  options.argv = holder_in({g + "cgroup.procs", kMemory + name_ + "/cgroup.procs"}, "4 2 4");
  options.err = qtest::Stream::kInherit;
  holder_ = std::make_unique<qtest::ChildProcess>(options);
  ASSERT_TRUE(holder_->wait_out("ready\n", 60000)) << holder_->out();

  // Four pages mapped, two touched: two in use, all four reserved.
  EXPECT_EQ(read_number(g + "hugetlb.2MB.current"), 2 * 2097152);
  EXPECT_EQ(read_number(g + "hugetlb.2MB.rsvd.current"), 4 * 2097152);
  long rss_huge = stat_value(kMemory + name_ + "/memory.stat", "total_rss_huge");
  RunResult r = run_stat({"--json", "--top", "0", "--groups", "50"});
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = json::parse(r.out);
  const json* mine = group_in(doc, name_);
  ASSERT_TRUE(mine) << doc["groups"].dump();
  const json& h = (*mine)["hugetlb"][0];
  EXPECT_EQ(h["size_kb"], 2048);
  EXPECT_EQ(h["usage_bytes"], 2 * 2097152);
  EXPECT_EQ(h["reserved_bytes"], 4 * 2097152);
  EXPECT_EQ(h["limit_bytes"], 8 << 20);
  EXPECT_EQ(h["reserved_limit_bytes"], "max");
  EXPECT_EQ(h["limit_hits"], 0);
  EXPECT_EQ(h["numa_bytes"], json::parse(R"({"0":4194304})"));
  EXPECT_EQ((*mine)["thp"]["total_rss_huge_bytes"], rss_huge);
  EXPECT_GE(rss_huge, 2097152) << "no 2 MiB page of the THP region became a huge page";

  RunResult t = run_stat({"--top", "0", "--groups", "50"});
  std::string row = name_ + "  2MB         4.0           8.0        8.0  50.0 %     0\n";
  EXPECT_NE(t.out.find(row), std::string::npos) << t.out;

  RunResult c = run_stat({"--check", "--warn-group-limit", "40", "--crit-group-limit", "90"});
  EXPECT_EQ(c.status, 1) << c.out;
  EXPECT_NE(c.out.find("group " + name_ + " 2MB hugetlb at 50.0 % of its limit"), std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find(" 'group_limit_max'=50%;40;90;0;100"), std::string::npos) << c.out;
}

TEST_F(RealGroups, ALimitBelowTheFaultsIsRefusedAndShownAsAHit) {
  const std::string g = kUnified + name_ + "-limit/";
  ASSERT_TRUE(write_text(g + "hugetlb.2MB.max", "2097152\n"));
  // Two pages asked for, one allowed: the second fault is refused with SIGBUS.
  RunResult h = run_program(holder_in({g + "cgroup.procs"}, "2 2 0"));
  EXPECT_EQ(h.status, 128 + SIGBUS) << h.out << h.err;
  EXPECT_EQ(read_text(g + "hugetlb.2MB.events"), "max 1\n");
  EXPECT_EQ(read_text(g + "hugetlb.2MB.events.local"), "max 1\n");

  json doc = json::parse(run_stat({"--json", "--top", "0", "--groups", "1"}).out);
  const json* mine = group_in(doc, name_ + "-limit");
  ASSERT_TRUE(mine) << "a group with a limit hit is listed whatever its rank";
  EXPECT_EQ((*mine)["hugetlb"][0]["limit_hits"], 1);
  EXPECT_EQ((*mine)["hugetlb"][0]["limit_hits_local"], 1);
  EXPECT_EQ((*mine)["hugetlb"][0]["usage_bytes"], 0);
  RunResult t = run_stat({"--top", "0", "--groups", "1"});
  EXPECT_NE(t.out.find("\n  group " + name_ +
                       "-limit: 2MB hugetlb allocations refused by its "
                       "limit 1 time\n"),
            std::string::npos)
      << t.out;
  RunResult m = run_stat({"--prometheus", "--top", "0", "--groups", "1"});
  EXPECT_NE(m.out.find("\nolvix_cgroup_hugetlb_limit_hits_total{cgroup=\"" + name_ +
                       "-limit\",size=\"2097152\"} 1\n"),
            std::string::npos)
      << m.out;
  EXPECT_NE(m.out.find("\nolvix_cgroup_hugetlb_limit_bytes{cgroup=\"" + name_ +
                       "-limit\",size=\"2097152\"} 2097152\n"),
            std::string::npos);
}

namespace {

// The hierarchy the hugetlb controller is bound to (/proc/cgroups), 0 for the unified one.
int hugetlb_hierarchy() {
  std::istringstream in(read_text("/proc/cgroups"));
  std::string name;
  int hierarchy = -1, groups, enabled;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    if (l >> name >> hierarchy >> groups >> enabled && name == "hugetlb") return hierarchy;
  }
  return -1;
}

// Whether hugetlb is back on the unified hierarchy within 10 s.
bool back_on_unified() {
  for (int i = 0; i < 100; i++) {
    if (hugetlb_hierarchy() == 0) return true;
    usleep(100000);
  }
  return false;
}

// A v1 hugetlb hierarchy mounted in a private mount namespace of the test process, with one
// group; unmounted afterwards until the controller is back on the unified hierarchy (a v1
// hierarchy whose removed group is still dying outlives its first unmount).
class RealV1Hugetlb : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a cgroup hierarchy";
    if (hugetlb_hierarchy() != 0 ||
        read_text(kUnified + "cgroup.subtree_control").find("hugetlb") != std::string::npos)
      GTEST_SKIP() << "the hugetlb controller is in use on a hierarchy here";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      GTEST_SKIP() << "no private mount namespace: " << strerror(errno);
    old_nr_ = read_number(kNr);
    if (old_nr_ < 0 || !write_text(kNr, std::to_string(old_nr_ + 4) + "\n") ||
        read_number(kNr) != old_nr_ + 4) {
      if (old_nr_ >= 0) write_text(kNr, std::to_string(old_nr_) + "\n");
      old_nr_ = -1;
      GTEST_SKIP() << "cannot reserve 4 huge pages here";
    }
    // Groups removed just before (the unified hierarchy's) may still hold the controller.
    for (int i = 0; i < 100 && !mounted_; i++) {
      mounted_ = mount("none", at_.path().c_str(), "cgroup", 0, "hugetlb") == 0;
      if (!mounted_ && errno != EBUSY) break;
      if (!mounted_) usleep(50000);
    }
    if (!mounted_) GTEST_SKIP() << "cannot mount a v1 hugetlb hierarchy: " << strerror(errno);
    ASSERT_EQ(mkdir(at_.file("g").c_str(), 0755), 0) << strerror(errno);
  }
  void TearDown() override {
    if (mounted_) {
      for (int i = 0; i < 50 && rmdir(at_.file("g").c_str()) != 0 && errno != ENOENT; i++)
        usleep(20000);
      EXPECT_EQ(umount(at_.path().c_str()), 0) << strerror(errno);
      // The kernel frees an unmounted hierarchy later, once its last group is gone; one that
      // outlived its group's removal needs another mount and unmount.
      for (int round = 0; round < 3 && !back_on_unified(); round++)
        if (mount("none", at_.path().c_str(), "cgroup", 0, "hugetlb") == 0)
          umount(at_.path().c_str());
      EXPECT_EQ(hugetlb_hierarchy(), 0) << "hugetlb left on a v1 hierarchy";
    }
    if (old_nr_ >= 0) {
      EXPECT_TRUE(write_text(kNr, std::to_string(old_nr_) + "\n"));
      EXPECT_EQ(read_number(kNr), old_nr_);
    }
  }
  qtest::TempDir at_;
  bool mounted_ = false;
  long old_nr_ = -1;
};

}  // namespace

TEST_F(RealV1Hugetlb, FailcntCountsTheRefusedFault) {
  const std::string g = at_.file("g/");
  // v1 writes "no limit" as the page counter's largest value, rounded down to the page size.
  EXPECT_GE(read_number(g + "hugetlb.2MB.limit_in_bytes"), INT64_MAX / 2);
  ASSERT_TRUE(write_text(g + "hugetlb.2MB.limit_in_bytes", "2097152\n"));
  RunResult h = run_program(holder_in({g + "cgroup.procs"}, "2 2 0"));
  EXPECT_EQ(h.status, 128 + SIGBUS) << h.out << h.err;
  EXPECT_EQ(read_number(g + "hugetlb.2MB.failcnt"), 1);

  json doc = json::parse(run_stat({"--json", "--top", "0", "--groups", "1"}).out);
  bool hierarchy = false;
  for (const json& x : doc["groups"]["hierarchies"])
    hierarchy |= x["path"] == at_.path() && x["version"] == 1 &&
                 x["controllers"] == json::parse(R"(["hugetlb"])");
  EXPECT_TRUE(hierarchy) << doc["groups"]["hierarchies"].dump();
  const json* mine = nullptr;
  for (const json& x : doc["groups"]["list"])
    if (x["name"] == "g") mine = &x;
  ASSERT_TRUE(mine) << doc["groups"].dump();
  const json& size = (*mine)["hugetlb"][0];
  EXPECT_EQ(size["size_kb"], 2048);
  EXPECT_EQ(size["limit_bytes"], 2097152);
  EXPECT_EQ(size["reserved_limit_bytes"], "max");
  EXPECT_EQ(size["limit_hits"], 1);
  EXPECT_EQ(size["max_usage_bytes"], 2097152);  // the one page it got before the refusal
  EXPECT_EQ(size["usage_bytes"], 0);
  RunResult t = run_stat({"--top", "0", "--groups", "1"});
  EXPECT_NE(t.out.find("\n  group g: 2MB hugetlb allocations refused by its limit 1 time\n"),
            std::string::npos)
      << t.out;
}
