// The cost of olvix-stat's process scan on this machine's real /proc, with the processes
// that are there and with 500 extra sleeping child processes started by the benchmark: the
// difference over 500 is the cost of one process. Run in a Release build:
//   build/linux/bench/olvix_stat_scan_bench
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "olvix_stat/export/metrics.h"
#include "olvix_stat/read/file_cache.h"
#include "olvix_stat/read/pagetypeinfo.h"
#include "olvix_stat/read/picture.h"
#include "olvix_stat/read/processes.h"

namespace {

std::vector<pid_t> start_sleepers(int n) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; i++) {
    pid_t p = fork();
    if (p == 0) {
      for (;;) pause();
    }
    if (p > 0) pids.push_back(p);
  }
  return pids;
}

void stop(const std::vector<pid_t>& pids) {
  for (pid_t p : pids) kill(p, SIGKILL);
  for (pid_t p : pids) waitpid(p, nullptr, 0);
}

// What the system-wide counters say is in use. range(1): 0 hugetlb pages only (each process's
// status is read), 1 THP of every kind too (smaps_rollup as well, where the resident memory
// allows a PMD page).
Picture in_use(int thp) {
  Picture pic;
  pic.meminfo_ok = true;
  for (const char* k : {"AnonHugePages", "ShmemPmdMapped", "FilePmdMapped"})
    pic.meminfo[k] = Value::known_as(thp ? 2048 : 0);
  Pool p;
  p.size_kb = 2048;
  p.total = Value::known_as(8);
  p.free = Value::known_as(4);
  pic.pools.push_back(p);
  return pic;
}

void BM_ProcessScan(benchmark::State& state) {
  std::vector<pid_t> extra = start_sleepers((int)state.range(0));
  int64_t seen = 0;
  for (auto _ : state) {
    Source src;
    Picture pic = in_use((int)state.range(1));
    scan_processes(src, 10, &pic);
    seen = pic.processes_seen + pic.unreadable_processes;
    benchmark::DoNotOptimize(pic.processes.data());
  }
  state.counters["processes"] = (double)seen;
  stop(extra);
}
BENCHMARK(BM_ProcessScan)->ArgsProduct({{0, 500}, {0, 1}})->Unit(benchmark::kMicrosecond);

// One whole reading of this machine, process scan included, as one report takes it.
void BM_ReadPicture(benchmark::State& state) {
  ReadOptions opts;
  for (auto _ : state) benchmark::DoNotOptimize(read_picture(opts).pools.size());
}
BENCHMARK(BM_ReadPicture)->Unit(benchmark::kMicrosecond);

// One exporter scrape without the HTTP around it, rendered. range(0): the --top value;
// range(1): 1 to read the kept files into the picture kept from the last scrape, as the
// exporter does, 0 for a one-shot reading each time, as --prometheus does.
void BM_Scrape(benchmark::State& state) {
  KeptReading kept;
  PagetypeinfoMemo pagetypeinfo;
  ReadOptions opts;
  opts.top = (int)state.range(0);
  opts.metrics_only = true;
  KeptReading* k = state.range(1) ? &kept : nullptr;
  if (k) opts.pagetypeinfo_memo = &pagetypeinfo;  // as the exporter: once a minute
  for (auto _ : state) benchmark::DoNotOptimize(scrape_prometheus(opts, k).size());
  state.counters["whole_readings"] = (double)kept.whole_readings;
}
BENCHMARK(BM_Scrape)->ArgsProduct({{0, 10}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The kernel's share of a scrape: the same kept files read and the same kept folders listed,
// with nothing made of them.
void BM_KeptReadsOnly(benchmark::State& state) {
  KeptReading kept;
  KernelFileCache& cache = kept.files;
  ReadOptions opts;
  opts.top = 0;
  opts.metrics_only = true;
  scrape_prometheus(opts, &kept);
  std::string text;
  std::vector<std::string> names;
  for (auto _ : state) {
    for (const auto& kv : cache.files)
      if (kv.second.fd >= 0) read_descriptor(kv.second.fd, true, kv.second.sysfs, 1 << 20, &text);
    for (const auto& kv : cache.folders) list_cached(cache, kv.first, &names);
  }
  state.counters["files"] = (double)cache.files.size();
  state.counters["folders"] = (double)cache.folders.size();
}
BENCHMARK(BM_KeptReadsOnly)->Unit(benchmark::kMicrosecond);

// The rendering alone, of one picture read before.
void BM_RenderMetrics(benchmark::State& state) {
  Picture pic = read_picture(ReadOptions{});
  for (auto _ : state) benchmark::DoNotOptimize(prometheus_text(pic, 0.001).size());
}
BENCHMARK(BM_RenderMetrics)->Unit(benchmark::kMicrosecond);

}  // namespace
