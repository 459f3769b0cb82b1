// The process scan at scale, on the real kernel: 200 children of 32 MiB each in 4 KiB pages and
// one of 64 MiB in THP (THP in use system-wide), against `ps aux` over the same processes, in
// the same run: one report (the built olvix-stat --json), one exporter scrape at steady state,
// and the page-table walking time of each. Run in a Release build:
//   build/linux/bench/olvix_stat_scale_bench [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/stat_holder.h"
#include "olvix_stat/export/metrics.h"
#include "olvix_stat/read/picture.h"

extern char** environ;

namespace {

std::vector<pid_t> g_load;

int64_t meminfo_kb(const char* key) {
  FILE* f = fopen("/proc/meminfo", "r");
  if (!f) return -1;
  char line[256];
  int64_t v = -1;
  size_t n = strlen(key);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, key, n) == 0 && line[n] == ':') v = atoll(line + n + 1);
  fclose(f);
  return v;
}

// Runs argv with standard output to /dev/null and waits for it.
void run_quiet(const std::vector<const char*>& argv) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t p;
  std::vector<char*> args;
  for (const char* a : argv) args.push_back(const_cast<char*>(a));
  args.push_back(nullptr);
  if (posix_spawnp(&p, args[0], &fa, nullptr, args.data(), environ) == 0) waitpid(p, nullptr, 0);
  posix_spawn_file_actions_destroy(&fa);
}

void BM_PsAux(benchmark::State& state) {
  for (auto _ : state) run_quiet({"ps", "aux"});
}
BENCHMARK(BM_PsAux)->Unit(benchmark::kMillisecond)->UseRealTime();

// One report as a user runs it: the program started, every process read, the JSON written.
void BM_OneReport(benchmark::State& state) {
  for (auto _ : state) run_quiet({OLVIX_STAT_BINARY, "--json"});
}
BENCHMARK(BM_OneReport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with an earlier build's program (OLVIX_STAT_BEFORE=path), when given.
void BM_OneReportBefore(benchmark::State& state) {
  const char* before = getenv("OLVIX_STAT_BEFORE");
  if (!before) return state.SkipWithError("OLVIX_STAT_BEFORE not set");
  for (auto _ : state) run_quiet({before, "--json"});
}
BENCHMARK(BM_OneReportBefore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same reading in-process, one time each: its walks and their time.
void BM_OneReading(benchmark::State& state) {
  ReadOptions opts;
  int64_t walk_ns = 0, walked = 0, n = 0;
  for (auto _ : state) {
    Picture pic = read_picture(opts);
    walk_ns += pic.process_walk_ns;
    walked += pic.processes_walked;
    n++;
  }
  state.counters["walk_ms"] = (double)walk_ns / 1e6 / (double)n;
  state.counters["walked"] = (double)walked / (double)n;
}
BENCHMARK(BM_OneReading)->Unit(benchmark::kMillisecond)->UseRealTime();

// Exporter scrapes at steady state: the kept reading and its schedule, after a first scrape.
void BM_SteadyScrape(benchmark::State& state) {
  KeptReading kept;
  ReadOptions opts;
  opts.metrics_only = true;
  opts.schedule = &kept.processes;
  scrape_prometheus(opts, &kept);
  int64_t walk_ns = 0, walked = 0, worst_ns = 0, scan_ns = 0, n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scrape_prometheus(opts, &kept).size());
    scan_ns += kept.pic.process_scan_ns;
    walk_ns += kept.pic.process_walk_ns;
    worst_ns = std::max(worst_ns, kept.pic.process_walk_ns);
    walked += kept.pic.processes_walked;
    n++;
  }
  state.counters["walk_ms"] = (double)walk_ns / 1e6 / (double)n;
  state.counters["scan_ms"] = (double)scan_ns / 1e6 / (double)n;
  state.counters["worst_walk_ms"] = (double)worst_ns / 1e6;
  state.counters["walked"] = (double)walked / (double)n;
  state.counters["processes"] = (double)kept.pic.processes_seen;
}
BENCHMARK(BM_SteadyScrape)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  pid_t thp = start_holder(64, true);
  if (thp > 0) g_load.push_back(thp);
  for (int i = 0; i < 200; i++) {
    pid_t p = start_holder(32, false);
    if (p > 0) g_load.push_back(p);
  }
  int64_t anon = meminfo_kb("AnonHugePages");
  fprintf(stderr, "load: %zu children, AnonHugePages %lld kB\n", g_load.size(), (long long)anon);
  int status = 0;
  if (g_load.size() != 201 || anon <= 0) {
    fprintf(stderr, "olvix_stat_scale_bench: the load did not start or THP is not in use\n");
    status = 1;
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  for (pid_t p : g_load) kill(p, SIGKILL);
  for (pid_t p : g_load) waitpid(p, nullptr, 0);
  benchmark::Shutdown();
  return status;
}
