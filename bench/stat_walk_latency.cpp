// What a watched process feels of olvix-stat's scrapes: a child with 1 GiB of touched 4 KiB
// pages times its own mmap and munmap of a 64 KiB region in a loop, in windows of equal length
// without a scraper, with this build's `olvix-stat --textfile F --watch 1`, and (with
// OLVIX_STAT_BEFORE=path) with an earlier build's, alternating for ROUNDS rounds (default 3); a
// THP holder keeps THP in use. Prints the latency percentiles of each window and each kind's
// median p99 against the windows without a scraper. Run as root under the kernel lock, in a Release
// build:
//   flock /tmp/olvix-kernel.lock build/linux/bench/olvix_stat_walk_latency [SECONDS]
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/stat_holder.h"

namespace {

int64_t now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

struct Window {
  int64_t samples;
  double p50, p90, p99, p999, max;  // microseconds
};

// The watched child: 1 GiB of 4 KiB pages, then one timed window per byte on `go`, its
// percentiles written to *out and a byte to `done`.
[[noreturn]] void watched(int go, int done, double seconds, Window* out) {
  size_t len = (size_t)1 << 30;
  char* m = (char*)mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) _exit(1);
  madvise(m, len, MADV_NOHUGEPAGE);
  memset(m, 1, len);
  const size_t cap = 32u << 20;  // samples, touched before any window
  uint32_t* lat =
      (uint32_t*)mmap(nullptr, cap * 4, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (lat == MAP_FAILED) _exit(1);
  memset(lat, 0, cap * 4);
  char c = 0;
  if (write(done, &c, 1) != 1) _exit(1);
  for (int w = 0; read(go, &c, 1) == 1; w++) {
    size_t n = 0;
    int64_t end = now_ns() + (int64_t)(seconds * 1e9);
    for (int64_t t = now_ns(); t < end && n < cap; n++) {
      void* r = mmap(nullptr, 64 << 10, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      munmap(r, 64 << 10);
      int64_t t2 = now_ns();
      lat[n] = (uint32_t)std::min<int64_t>(t2 - t, UINT32_MAX);
      t = t2;
    }
    std::sort(lat, lat + n);
    auto at = [&](double q) { return lat[std::min(n - 1, (size_t)(q * (double)n))] / 1e3; };
    out[w] = Window{(int64_t)n, at(0.5), at(0.9), at(0.99), at(0.999), lat[n - 1] / 1e3};
    if (write(done, &c, 1) != 1) _exit(1);
  }
  _exit(0);
}

pid_t start_scraper(const char* binary, const std::string& file) {
  pid_t p = fork();
  if (p == 0) {
    execl(binary, binary, "--textfile", file.c_str(), "--watch", "1", (char*)nullptr);
    _exit(127);
  }
  return p;
}

void stop(pid_t p) {
  if (p <= 0) return;
  kill(p, SIGTERM);
  waitpid(p, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 20;
  char enabled[64] = "";
  if (FILE* f = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
    if (!fgets(enabled, sizeof enabled, f)) enabled[0] = 0;
    fclose(f);
  }
  if (strstr(enabled, "[never]") || !enabled[0]) {
    printf("olvix_stat_walk_latency: skipped, THP is not enabled (%s)\n", enabled);
    return 0;
  }
  const char* before = getenv("OLVIX_STAT_BEFORE");
  // Rounds of alternating windows, so that the machine's own drift falls on every kind alike.
  int rounds = getenv("ROUNDS") ? atoi(getenv("ROUNDS")) : 3;
  std::vector<std::pair<std::string, const char*>> phases;
  for (int r = 0; r < rounds; r++) {
    phases.push_back({"no scraper", nullptr});
    phases.push_back({"olvix-stat --watch 1", OLVIX_STAT_BINARY});
    if (before) phases.push_back({"earlier build --watch 1", before});
  }

  Window* results = (Window*)mmap(nullptr, sizeof(Window) * phases.size(), PROT_READ | PROT_WRITE,
                                  MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  pid_t holder = start_holder(64, true);
  int go[2], done[2];
  if (results == MAP_FAILED || holder <= 0 || pipe2(go, O_CLOEXEC) != 0 ||
      pipe2(done, O_CLOEXEC) != 0)
    return 1;
  pid_t child = fork();
  if (child == 0) {
    close(go[1]);  // the windows end when the parent closes its end
    watched(go[0], done[1], seconds, results);
  }
  char c;
  if (read(done[0], &c, 1) != 1) return 1;
  char dir[] = "/tmp/olvix-latency-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string file = std::string(dir) + "/olvix.prom";
  for (size_t i = 0; i < phases.size(); i++) {
    pid_t scraper = phases[i].second ? start_scraper(phases[i].second, file) : -1;
    if (write(go[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) return 1;
    stop(scraper);
  }
  close(go[1]);
  waitpid(child, nullptr, 0);
  stop(holder);
  unlink(file.c_str());
  rmdir(dir);
  printf("mmap+munmap of 64 KiB by a process of 1 GiB in 4 KiB pages, %.0f s windows (us):\n",
         seconds);
  printf("%-26s %10s %8s %8s %8s %8s %9s\n", "window", "samples", "p50", "p90", "p99", "p99.9",
         "max");
  for (size_t i = 0; i < phases.size(); i++) {
    const Window& w = results[i];
    printf("%-26s %10lld %8.2f %8.2f %8.2f %8.2f %9.1f\n", phases[i].first.c_str(),
           (long long)w.samples, w.p50, w.p90, w.p99, w.p999, w.max);
  }
  // Each kind's median p99 over the rounds, and its ratio to the windows without a scraper.
  auto median_p99 = [&](const std::string& kind) {
    std::vector<double> v;
    for (size_t i = 0; i < phases.size(); i++)
      if (phases[i].first == kind) v.push_back(results[i].p99);
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  double base = median_p99("no scraper");
  for (const char* kind : {"olvix-stat --watch 1", "earlier build --watch 1"}) {
    double m = median_p99(kind);
    if (m > 0)
      printf("median p99 %s: %.2f us against %.2f us without: %.3f\n", kind, m, base, m / base);
  }
  return 0;
}
