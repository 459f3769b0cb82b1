// The meminfo and pool readers, the kernel paths they use, and the example and selftest
// readings. Their numbers go through kernel_text/scan.h, which refuses a value that does not
// fit in long instead of clamping or wrapping it.
#include "olvix/huge.h"

#include <dirent.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::vector<PoolInfo> g_pools;

KernelPaths& kernel_paths() {
  static KernelPaths paths;
  return paths;
}

void kernel_paths_from_env() {
  if (const char* v = getenv("OLVIX_MEMINFO"); v && *v) kernel_paths().meminfo = v;
  if (const char* v = getenv("OLVIX_HUGEPAGES"); v && *v) kernel_paths().hugepages = v;
}

namespace {

constexpr size_t kNumberSize = 256;  // a pool file's text, terminator included
constexpr size_t kPathSize = 512;    // a pool file path, terminator included

struct CounterKey {
  const char* key;
  long Huge::*field;
};
constexpr CounterKey kCounterKeys[] = {
    {"HugePages_Total", &Huge::total}, {"HugePages_Free", &Huge::free},
    {"HugePages_Rsvd", &Huge::rsvd},   {"HugePages_Surp", &Huge::surp},
    {"Hugepagesize", &Huge::size_kb},  {"Hugetlb", &Huge::hugetlb_kb},
    {"AnonHugePages", &Huge::anon_kb}, {"ShmemHugePages", &Huge::shmem_kb},
    {"FileHugePages", &Huge::file_kb},
};

// The number in dir/entry/file, or -1 when the file cannot be opened or holds no number.
long read_pool_number(const std::string& dir, const char* entry, const char* file) {
  char path[kPathSize];
  int n = snprintf(path, sizeof path, "%s/%s/%s", dir.c_str(), entry, file);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return -1;
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  int c;
  while ((c = getc(f)) != EOF && is_c_space(static_cast<char>(c))) {
  }
  char buf[kNumberSize];
  size_t got = 0;
  if (c != EOF) {
    buf[got++] = static_cast<char>(c);
    got += fread(buf + 1, 1, sizeof buf - 2, f);
  }
  bool cut = got == sizeof buf - 1 && getc(f) != EOF;
  fclose(f);
  buf[got] = '\0';
  long v;
  return scan_long(buf, cut ? buf + got : nullptr, &v) ? v : -1;
}

// a + b, or the bound it passed when it does not fit in long.
long add_saturating(long a, long b) {
  long r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? LONG_MAX : LONG_MIN;
  return r;
}

}  // namespace

int read_huge(Huge* out) {
  Huge h;
  h.total = -1;
  bool opened = scan_meminfo(kernel_paths().meminfo, [&h](const char* key, long value) {
    for (const CounterKey& k : kCounterKeys)
      if (strcmp(key, k.key) == 0) h.*k.field = value;
  });
  if (!opened) return -1;  // *out untouched
  *out = h;
  if (out->total < 0) return -1;
  out->valid = 1;
  return 0;
}

int read_pools(std::vector<PoolInfo>* out) {
  const std::string& dir = kernel_paths().hugepages;
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  while (struct dirent* e = readdir(d)) {
    if (strncmp(e->d_name, "hugepages-", 10) != 0) continue;
    long total = read_pool_number(dir, e->d_name, "nr_hugepages");
    if (total < 0) continue;
    long free = read_pool_number(dir, e->d_name, "free_hugepages");
    out->push_back(PoolInfo{e->d_name, total, free});
  }
  closedir(d);
  return 0;
}

long huge_used(const Huge& h) {
  long r;
  if (__builtin_sub_overflow(h.total, h.free, &r)) return h.free < 0 ? LONG_MAX : LONG_MIN;
  return r;
}

long huge_thp_kb(const Huge& h) {
  return add_saturating(add_saturating(h.anon_kb, h.shmem_kb), h.file_kb);
}

namespace {
// The synthetic example sequence, indexed by step.
constexpr int MOCK_USED[kExampleSteps] = {128, 256, 384, 512, 768, 640, 512, 384};
constexpr int MOCK_ANON[kExampleSteps] = {0, 2048, 8192, 16384, 32768, 24576, 16384, 8192};
constexpr int MOCK_SHMEM[kExampleSteps] = {0, 0, 2048, 4096, 4096, 2048, 0, 0};
constexpr int MOCK_FILE[kExampleSteps] = {196608, 192512, 188416, 184320,
                                          180224, 184320, 188416, 192512};

int clamp_step(int step) { return step < 0 ? 0 : step >= kExampleSteps ? kExampleSteps - 1 : step; }
}  // namespace

Huge example_reading(int step) {
  int i = clamp_step(step);
  return Huge{1024,         1024 - MOCK_USED[i], 32,           0, 2048, 2097152,
              MOCK_ANON[i], MOCK_SHMEM[i],       MOCK_FILE[i], 1};
}

std::vector<PoolInfo> example_pools(int step) {
  int i = clamp_step(step);
  return {PoolInfo{"hugepages-2048kB", 1024, 1024 - MOCK_USED[i]},
          PoolInfo{"hugepages-1048576kB", 2, 2}};
}

Huge selftest_reading() { return Huge{8, 5, 1, 0, 2048, 16384, 4096, 0, 2048, 1}; }
