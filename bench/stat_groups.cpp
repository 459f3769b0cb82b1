// The cost of olvix-stat's control-group walk over 500 groups against a bare C loop that opens
// and reads the same files once (the files the walk read, learnt from a capture of it), timed
// alternately in the same iterations; on a tree written to tmpfs from the kernel's formats
// (range 0) and on 500 real groups of this machine's cgroupfs (range 1: root, under the
// kernel lock, the groups removed and hugetlb put back at the end). And --groups 0. Run in a
// Release build:
//   flock /tmp/olvix-kernel.lock build/linux/bench/olvix_stat_groups_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "olvix_stat/read/cgroups.h"
#include "olvix_stat/read/picture.h"
#include "tests/olvix_stat/group_trees.h"

namespace fs = std::filesystem;

namespace {

constexpr int kGroups = 500;

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return (bool)out;
}

// 500 v2 groups in ten slices of 49 services, each with memory.stat and two hugetlb sizes.
std::string written_tree(const std::string& root) {
  fs::remove_all(root);
  const std::string cg = root + "/sys/fs/cgroup/";
  qtest::write_file(root + "/proc/mounts", "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n");
  qtest::write_file(cg + "cgroup.controllers", "cpu memory hugetlb pids\n");
  group_tree::Group g = group_tree::quiet_group();
  g.anon_thp = 2 * group_tree::kMiB;
  for (int s = 0; s < 10; s++) {
    std::string slice = cg + "s" + std::to_string(s) + ".slice";
    group_tree::write_group(slice, g, 2, true, true);
    for (int i = 0; i < kGroups / 10 - 1; i++)
      group_tree::write_group(slice + "/svc" + std::to_string(i) + ".service", g, 2, true, true);
  }
  return root;
}

// 500 real groups on the unified hierarchy with hugetlb enabled for them.
struct RealGroups {
  std::string top = "/sys/fs/cgroup/unified/olvix-bench";
  bool enabled_root = false, ok = false;
  RealGroups() {
    if (geteuid() != 0) return;
    const std::string ctl = "/sys/fs/cgroup/unified/cgroup.subtree_control";
    std::ifstream in(ctl);
    std::string had((std::istreambuf_iterator<char>(in)), {});
    if (had.find("hugetlb") == std::string::npos) {
      if (!write_text(ctl, "+hugetlb\n")) return;
      enabled_root = true;
    }
    if (mkdir(top.c_str(), 0755) != 0 || !write_text(top + "/cgroup.subtree_control", "+hugetlb\n"))
      return;
    for (int i = 0; i < kGroups - 1; i++)
      if (mkdir((top + "/g" + std::to_string(i)).c_str(), 0755) != 0) return;
    ok = true;
  }
  ~RealGroups() {
    for (int i = 0; i < kGroups - 1; i++) rmdir((top + "/g" + std::to_string(i)).c_str());
    rmdir(top.c_str());
    if (enabled_root) write_text("/sys/fs/cgroup/unified/cgroup.subtree_control", "-hugetlb\n");
  }
};

Picture walk(const std::string& root, int groups, const std::string& capture = "") {
  Source src = source_at(root);
  src.capture_dir = capture;
  Picture pic;
  src.errors = &pic.errors;
  GroupReadOptions o;
  o.top = groups;
  read_groups(src, o, &pic);
  return pic;
}

// The files the walk reads, by their whole paths: a capture of one walk lists them.
std::vector<std::string> files_read(const std::string& root) {
  const std::string cap = "/dev/shm/olvix-bench-capture";
  fs::remove_all(cap);
  walk(root, 10, cap);
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(cap))
    if (e.is_regular_file()) out.push_back(root + "/" + fs::relative(e.path(), cap).string());
  fs::remove_all(cap);
  return out;
}

// The baseline: each file opened, read to its end and closed, in plain C.
size_t bare_loop(const std::vector<const char*>& paths) {
  char buf[65536];
  size_t total = 0;
  for (const char* p : paths) {
    int fd = open(p, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) total += (size_t)n;
    close(fd);
  }
  return total;
}

void BM_GroupsAgainstBareLoop(benchmark::State& state) {
  std::unique_ptr<RealGroups> real;
  std::string root;
  if (state.range(0) == 0) {
    root = written_tree("/dev/shm/olvix-bench-groups");
  } else {
    real = std::make_unique<RealGroups>();
    if (!real->ok) {
      state.SkipWithError("needs root and the unified hierarchy's hugetlb controller");
      return;
    }
    root = "/";
  }
  std::vector<std::string> files = files_read(root);
  std::vector<const char*> paths;
  for (const std::string& f : files) paths.push_back(f.c_str());
  int64_t seen = walk(root, 10).groups.seen;
  double walk_ns = 0, bare_ns = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(bare_loop(paths));
    auto t1 = Clock::now();
    Picture pic = walk(root, 10);
    benchmark::DoNotOptimize(pic.groups.seen);
    auto t2 = Clock::now();
    bare_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    walk_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  state.counters["groups"] = (double)seen;
  state.counters["files"] = (double)paths.size();
  state.counters["walk_us"] = walk_ns / 1000 / (double)state.iterations();
  state.counters["bare_us"] = bare_ns / 1000 / (double)state.iterations();
  state.counters["walk_over_bare"] = walk_ns / bare_ns;
  if (state.range(0) == 0) fs::remove_all(root);
}
BENCHMARK(BM_GroupsAgainstBareLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --groups 0: no walk, not even the hierarchies looked for (read_groups alone, the source made
// once as a reading makes it for its other readers).
void BM_GroupsOff(benchmark::State& state) {
  Source src = source_at("/");
  Picture pic;
  src.errors = &pic.errors;
  GroupReadOptions o;
  o.top = 0;
  for (auto _ : state) {
    read_groups(src, o, &pic);
    benchmark::DoNotOptimize(pic.groups.walked);
  }
}
BENCHMARK(BM_GroupsOff);

}  // namespace
