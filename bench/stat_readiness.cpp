// The cost of allocation readiness and of the reservation scan on this machine's real kernel:
// one report read and written with and without buddyinfo, zoneinfo, pagetypeinfo and the vm
// settings; and the process scan over 500 extra processes (sleep, and 5 of the tests' reserver
// holding 2 MiB MAP_HUGETLB pages, half or none touched), with and without the reservation
// scan. The latter needs root: it adds 10 pages to the 2 MiB pool and puts the old size back.
// Release build:
//   build/linux/bench/olvix_stat_readiness_bench
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "olvix_stat/read/buddyinfo.h"
#include "olvix_stat/read/hugetlb.h"
#include "olvix_stat/read/meminfo.h"
#include "olvix_stat/read/mounts.h"
#include "olvix_stat/read/pagetypeinfo.h"
#include "olvix_stat/read/picture.h"
#include "olvix_stat/read/process_walk.h"
#include "olvix_stat/read/processes.h"
#include "olvix_stat/read/thp.h"
#include "olvix_stat/read/vmstat.h"
#include "olvix_stat/read/zoneinfo.h"
#include "olvix_stat/report/findings.h"
#include "olvix_stat/report/text_report.h"

namespace {

// range(0): 1 reads the allocator's files as the plain report does (pagetypeinfo left out),
// 2 as --explain and --json do (pagetypeinfo too), 0 leaves them out.
void BM_Report(benchmark::State& state) {
  ReadOptions opts;
  opts.pagetypeinfo = state.range(0) == 2;
  for (auto _ : state) {
    Picture pic;
    pic.root = opts.root;
    Source src = source_for(opts, &pic, nullptr);
    read_meminfo(src, &pic);
    read_hugetlb(src, &pic);
    read_thp(src, false, &pic);
    read_vmstat(src, &pic);
    if (state.range(0)) {
      read_buddyinfo(src, &pic);
      read_zoneinfo(src, &pic);
      read_pagetypeinfo_as_asked(src, opts, &pic);
      read_vm_settings(src, &pic);
    }
    read_mounts(src, &pic);
    read_processes(src, opts, &pic);
    std::vector<Finding> f = find_findings(pic, nullptr);
    benchmark::DoNotOptimize(text_report(pic, nullptr, f, opts.top).size());
  }
}
BENCHMARK(BM_Report)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Each file alone, read and parsed.
void BM_AllocatorFile(benchmark::State& state) {
  ReadOptions opts;
  for (auto _ : state) {
    Picture pic;
    Source src = source_for(opts, &pic, nullptr);
    if (state.range(0) == 0) read_buddyinfo(src, &pic);
    if (state.range(0) == 1) read_zoneinfo(src, &pic);
    if (state.range(0) == 2) read_pagetypeinfo(src, &pic);
    benchmark::DoNotOptimize(pic.zones.zones.size());
  }
}
BENCHMARK(BM_AllocatorFile)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

const char kNr[] = "/sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages";

long read_long(const char* path) {
  std::ifstream in(path);
  long v = -1;
  in >> v;
  return v;
}

void write_long(const char* path, long v) {
  std::ofstream out(path);
  out << v << "\n";
}

// n processes as a machine has them, each its own program: holders of them the tests'
// reserver holding two 2 MiB MAP_HUGETLB pages privately (the first touched when touch is
// set), the others sleep. Returned once every holder has its pages.
std::vector<pid_t> start_children(int n, int holders, bool touch) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; i++) {
    int ready[2];
    if (pipe(ready) != 0) break;
    pid_t p = fork();
    if (p == 0) {
      dup2(ready[1], 1);
      close(ready[0]);
      close(ready[1]);
      if (i < holders)
        execl(OLVIX_STAT_RESERVER, OLVIX_STAT_RESERVER, "private", "2", touch ? "1" : "0",
              (char*)nullptr);
      else
        execlp("sleep", "sleep", "3600", (char*)nullptr);
      _exit(127);
    }
    close(ready[1]);
    char c;
    if (p > 0 && i < holders && read(ready[0], &c, 1) != 1) fprintf(stderr, "no holder\n");
    close(ready[0]);
    if (p > 0) pids.push_back(p);
  }
  return pids;
}

// range(0): 0 with no pool's pages reserved (no reservation scan); 1 one reading, each holder
// with one page touched (its status shows it maps hugetlb pages); 2 the same over repeated
// readings (one ProcessSchedule); 3 one reading, the holders with no page touched (nothing but
// their maps tells them).
void BM_ProcessScanReservations(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("needs root to size the huge-page pool");
    return;
  }
  long old = read_long(kNr);
  write_long(kNr, old + 10);
  const bool untouched = state.range(0) == 3;
  std::vector<pid_t> extra = start_children(500, 5, !untouched);
  usleep(200000);
  int64_t seen = 0, with_reserved = 0;
  ProcessSchedule repeated;  // /2: the scans of the exporter, --watch and --live
  // A reading has read the mount table before its process scan.
  Source mounts_src;
  const std::vector<HugetlbMount> mounts = hugetlbfs_mounts_now(mounts_src, Picture{});
  for (auto _ : state) {
    Source src;
    Picture pic;
    pic.mounts_ok = true;
    pic.mounts = mounts;
    pic.meminfo_ok = true;
    for (const char* k : {"AnonHugePages", "ShmemPmdMapped", "FilePmdMapped"})
      pic.meminfo[k] = Value::known_as(0);
    Pool p;
    p.size_kb = 2048;
    p.total = Value::known_as(10);
    p.free = Value::known_as(untouched ? 10 : 5);
    p.reserved = Value::known_as(state.range(0) == 0 ? 0 : untouched ? 10 : 5);
    pic.pools.push_back(p);
    scan_processes(src, 10, &pic, nullptr, state.range(0) == 2 ? &repeated : nullptr);
    seen = pic.processes_seen;
    with_reserved = 0;
    for (const ProcessUsage& u : pic.processes) with_reserved += !u.reserved_kb.empty();
  }
  state.counters["processes"] = (double)seen;
  state.counters["reserving"] = (double)with_reserved;
  for (pid_t p : extra) kill(p, SIGKILL);
  for (pid_t p : extra) waitpid(p, nullptr, 0);
  write_long(kNr, old);
}
BENCHMARK(BM_ProcessScanReservations)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
