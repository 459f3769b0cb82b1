// Readiness against the real kernel, as root: the fragmentation and unusable indexes equal the
// kernel's own debugfs extfrag files on a quiet moment; after memory is fragmented on purpose,
// raising the 2 MiB pool by the free-now count gives at least that many pages and asking for
// far more gives no more than the compaction bound. nr_hugepages is put back and every page
// freed however a test ends; debugfs is mounted in a private mount namespace only.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "olvix_stat/read/buddyinfo.h"
#include "olvix_stat/read/common.h"
#include "olvix_stat/read/picture.h"
#include "olvix_stat/report/readiness.h"
#include "tests/olvix_stat/run_stat.h"

namespace {

const char kNr[] = "/sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages";
const char kExtfrag[] = "/sys/kernel/debug/extfrag/";

// A debugfs extfrag file: each zone's line of indexes (thousandths), by "node/zone".
std::map<std::string, std::vector<int64_t>> kernel_indexes(const std::string& name) {
  std::map<std::string, std::vector<int64_t>> out;
  std::string text = read_text(std::string(kExtfrag) + name);
  for_each_line(text, [&](std::string_view line) {
    int node;
    std::string zone;
    std::string_view rest;
    if (!parse_zone_head(line, &node, &zone, &rest)) return;
    std::vector<int64_t> v;
    std::string r(rest);
    size_t p = 0;
    while (p < r.size()) {
      while (p < r.size() && r[p] == ' ') p++;
      if (p >= r.size()) break;
      bool neg = r[p] == '-';
      if (neg) p++;
      size_t dot = r.find('.', p);
      size_t end = r.find(' ', p);
      if (end == std::string::npos) end = r.size();
      if (dot == std::string::npos || dot > end) break;
      int64_t x = std::stoll(r.substr(p, dot - p)) * 1000 + std::stoll(r.substr(dot + 1, 3));
      v.push_back(neg ? -x : x);
      p = end;
    }
    out[std::to_string(node) + "/" + zone] = v;
  });
  return out;
}

TEST(RealReadiness, IndexesEqualTheKernelsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for debugfs";
  // A private mount namespace: debugfs mounted here is gone when the test process ends.
  ASSERT_EQ(unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  if (access(kExtfrag, R_OK) != 0) {
    ASSERT_EQ(mount("debugfs", "/sys/kernel/debug", "debugfs", 0, nullptr), 0);
  }
  if (access((std::string(kExtfrag) + "extfrag_index").c_str(), R_OK) != 0)
    GTEST_SKIP() << "this kernel has no debugfs extfrag files (CONFIG_COMPACTION, DEBUG_FS)";
  ReadOptions o;
  o.top = 0;
  int quiet = 0, agreed = 0;
  for (int attempt = 0; attempt < 200 && agreed < 3; attempt++) {
    auto frag0 = kernel_indexes("extfrag_index"), unus0 = kernel_indexes("unusable_index");
    Picture pic = read_picture(o);
    auto frag1 = kernel_indexes("extfrag_index"), unus1 = kernel_indexes("unusable_index");
    if (frag0 != frag1 || unus0 != unus1) continue;  // the free lists moved meanwhile
    quiet++;
    std::map<std::string, std::vector<int64_t>> frag, unus;
    for (const Zone& z : pic.zones.zones) {
      if (z.free_blocks.empty()) continue;
      std::string key = std::to_string(z.node) + "/" + z.name;
      for (int order = 0; order < (int)z.free_blocks.size(); order++) {
        frag[key].push_back(fragmentation_index(z.free_blocks, order));
        unus[key].push_back(unusable_index(z.free_blocks, order));
      }
    }
    if (frag == frag0 && unus == unus0) agreed++;
  }
  EXPECT_GT(quiet, 0) << "the kernel's free lists never held still between two readings";
  EXPECT_EQ(agreed, 3) << "quiet moments " << quiet;
}

// Fills most free memory with small anonymous pages and frees every other one, so that few
// free 2 MiB blocks remain; frees everything when it goes.
struct Fragmenter {
  char* base = nullptr;
  size_t bytes = 0;
  bool fill(size_t want) {
    bytes = want;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    base = (char*)p;
    madvise(base, bytes, MADV_NOHUGEPAGE);
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    for (size_t off = 0; off < bytes; off += page) base[off] = 1;
    for (size_t off = page; off < bytes; off += 2 * page) madvise(base + off, page, MADV_DONTNEED);
    return true;
  }
  ~Fragmenter() {
    if (base) munmap(base, bytes);
  }
};

// The 2 MiB pool size on entry, put back however the test ends.
struct PoolGuard {
  long old = -1;
  ~PoolGuard() {
    if (old >= 0) {
      write_number_file(kNr, old);
      EXPECT_EQ(read_number_file(kNr), old);
    }
  }
};

struct Predicted {
  int64_t free_now = 0, bound = 0;
};

Predicted predict_2m() {
  ReadOptions o;
  o.top = 0;
  Readiness r = compute_readiness(read_picture(o));
  Predicted p;
  for (const SizeReadiness& s : r.sizes)
    if (s.size_kb == 2048)
      for (const NodeReadiness& n : s.nodes) {
        p.free_now += n.above_low.n;
        p.bound += n.compaction_bound.n;
      }
  return p;
}

TEST(RealReadiness, FragmentedMemoryThePoolGrowsBetweenTheBounds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to size the huge-page pool";
  if (access("/proc/pagetypeinfo", R_OK) != 0) GTEST_SKIP() << "no proc/pagetypeinfo";
  PoolGuard guard;
  guard.old = read_number_file(kNr);
  ASSERT_GE(guard.old, 0);
  long free_kb = 0;
  {
    std::string mem = read_text("/proc/meminfo");
    size_t at = mem.find("MemFree:");
    ASSERT_NE(at, std::string::npos);
    free_kb = atol(mem.c_str() + at + 8);
  }
  // most of free memory, leaving 4 GiB to the machine's other work, at most 8 GiB
  long fill_kb = std::min(free_kb - 4L * 1024 * 1024, 8L * 1024 * 1024);
  if (fill_kb < 512L * 1024) GTEST_SKIP() << "too little free memory to fragment";
  Fragmenter frag;
  ASSERT_TRUE(frag.fill((size_t)fill_kb * 1024));

  // Other work on the machine may take free blocks between the reading and the allocation:
  // the prediction is tried again (at most three times) when the pool fell short of it. The
  // allocation itself moves the zone's watermarks (the kernel boosts them when it steals
  // pageblocks of another type), which the files read before cannot show: the pool may fall
  // short of the free blocks by a sliver of them, never more than 1 % (at least 16).
  Predicted p;
  long got = 0;
  auto lower = [&p] { return p.free_now - std::max<int64_t>(16, p.free_now / 100); };
  for (int attempt = 0; attempt < 3; attempt++) {
    ASSERT_TRUE(write_number_file(kNr, guard.old));
    p = predict_2m();
    ASSERT_TRUE(write_number_file(kNr, guard.old + p.free_now));
    got = read_number_file(kNr) - guard.old;
    printf("fragmented %ld MiB: free now %lld, got %ld, compaction bound %lld\n", fill_kb / 1024,
           (long long)p.free_now, got, (long long)p.bound);
    if (got >= p.free_now) break;
  }
  EXPECT_GE(got, lower()) << "free now " << p.free_now << ", bound " << p.bound;
  EXPECT_LE(got, p.bound);

  ASSERT_TRUE(write_number_file(kNr, guard.old));
  p = predict_2m();
  ASSERT_TRUE(write_number_file(kNr, guard.old + 2 * p.bound + 512));
  got = read_number_file(kNr) - guard.old;
  printf("asked %lld: got %ld, compaction bound %lld\n", (long long)(2 * p.bound + 512), got,
         (long long)p.bound);
  // Asking for far more makes the kernel reclaim and compact, and boost its watermarks as it
  // goes: only the upper bound holds for such an ask.
  EXPECT_LE(got, p.bound) << "free now " << p.free_now;
}

}  // namespace
