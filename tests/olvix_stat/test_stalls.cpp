// The stall trace's user-space side on recorded values: the classification of a huge page
// allocation's end, the merging of per-CPU values and latency buckets, the difference of two
// readings, the kernel BTF reading (on BTF built here), and the text and JSON report.
#include <gtest/gtest.h>

#ifdef OLVIX_STALLS_BUILT
#include <bpf/btf.h>
#include "olvix_stat/stalls/stall_btf.h"
#endif

#include <cstring>

#include "olvix_stat/stalls/stall_maps.h"
#include "olvix_stat/stalls/stall_reading.h"
#include "olvix_stat/stalls/stall_metrics.h"
#include "olvix_stat/stalls/stall_report.h"
#include "tests/olvix_stat/run_stat.h"

namespace {

// This kernel's bit numbers (from its BTF).
const stall_gfp_bits kBits = {3, 18, 16, 21, 10, 19, 14};

// Takes bit positions, not masks: gfp({3, 10}) is 0x8 | 0x400 = 0x408. The shift is done on 1ULL
// so that a position above 31 would still fit the 64-bit result.
__u64 gfp(std::initializer_list<__u32> bits) {
  __u64 g = 0;
  for (__u32 b : bits) g |= 1ULL << b;
  return g;
}

// GFP_HIGHUSER_MOVABLE's movable bit and the transhuge-light flags, the reclaim bit apart.
const __u64 kThpLight = gfp({3, 18, 19, 13});
// Kept apart from kThpLight so that a case can leave it out: without the direct reclaim bit, a
// failed THP try is already the last one, even when the kFirstTry bits are set.
const __u64 kReclaim = gfp({10});
// This-node (21) and no-retry (16) together. Only the pair marks a try that another may follow:
// the defrag=always case below sets 16 alone and counts as final.
const __u64 kFirstTry = gfp({21, 16});

// One CPU's map value, as the trace would leave it. All the events go into the bucket of max_ns,
// so the buckets still add up to count; a test that needs mixed latencies must overwrite them.
// With count 112 and max_ns 20000000, bucket 11 (up to 32.768 ms) gets all 112.
stall_value value(uint64_t count, uint64_t time_ns, uint64_t max_ns, const char* comm) {
  stall_value v;
  // Zeroes extra, extra2 and the other buckets too, so a caller sets just the ones its kind uses.
  memset(&v, 0, sizeof(v));
  v.count = count;
  v.time_ns = time_ns;
  v.max_ns = max_ns;
  v.buckets[stall_bucket(max_ns)] = count;
  strncpy(v.comm, comm, sizeof(v.comm));
  return v;
}

}  // namespace

// Neighbouring cases differ in one input where possible, so that a failure points to the rule that
// broke: the same flags with got 0 or 1, with or without the kFirstTry bits, or with kthread set.
// OUTCOME_NONE covers both allocations that are neither THP faults nor hugetlb pages and a failed
// try that is not the fault's last, which would otherwise count one fault twice.
TEST(Stalls, Classification) {
  struct Case {
    const char* what;
    __u32 order;
    // This member hides the helper of the same name only inside the struct; the initialisers below
    // still call the function.
    __u64 gfp;
    int got, kthread;
    stall_outcome want;
  } cases[] = {
      {"THP fault, first node-local try got it", 9, kThpLight | kReclaim | kFirstTry, 1, 0,
       OUTCOME_THP_GOT},
      {"THP fault, first try failed: a second one follows", 9, kThpLight | kReclaim | kFirstTry, 0,
       0, OUTCOME_NONE},
      {"THP fault, the final try failed", 9, kThpLight | kReclaim, 0, 0, OUTCOME_THP_FELL},
      {"THP fault, the final try got it", 9, kThpLight | kReclaim, 1, 0, OUTCOME_THP_GOT},
      {"THP fault without reclaim: its only try failed", 9, kThpLight | kFirstTry, 0, 0,
       OUTCOME_THP_FELL},
      {"defrag=always without madvise: NORETRY of its own, final try", 9,
       kThpLight | kReclaim | gfp({16}), 0, 0, OUTCOME_THP_FELL},
      {"khugepaged's collapse: a kernel thread", 9, kThpLight | kReclaim, 1, 1, OUTCOME_NONE},
      {"slab's high order: compound, not movable", 9, gfp({18, 10, 13}), 1, 0, OUTCOME_NONE},
      {"another order", 4, kThpLight | kReclaim, 1, 0, OUTCOME_NONE},
      {"a 4 KiB movable page", 0, gfp({3, 10}), 1, 0, OUTCOME_NONE},
      {"hugetlb pool page on one node", 9, gfp({3, 18, 13, 21, 14}), 1, 0, OUTCOME_HUGETLB_GOT},
      {"hugetlb pool page that failed", 9, gfp({3, 18, 13, 21, 14}), 0, 0, OUTCOME_HUGETLB_FAIL},
      {"hugetlb surplus page at fault time", 9, gfp({3, 18, 13, 14, 10}), 1, 0,
       OUTCOME_HUGETLB_GOT},
      {"page cache's large folio (readahead)", 9, gfp({3, 18, 13, 16}), 1, 0, OUTCOME_NONE},
  };
  // The 9 is the huge page order and stays fixed while c.order varies: the flags that give
  // OUTCOME_THP_GOT at order 9 give OUTCOME_NONE at order 4.
  for (const Case& c : cases)
    EXPECT_EQ(stall_classify(&kBits, c.order, 9, c.gfp, c.got, c.kthread), c.want) << c.what;
}

// Bucket n takes times up to and including 16000 << n nanoseconds, and the last one takes the
// rest. So 1000000 lands in bucket 6, since 16000 << 5 is 512000 and 16000 << 6 is 1024000. The
// pairs sit on both sides of an edge to catch an off-by-one, and ~0ULL checks that a huge time
// stays inside the array.
TEST(Stalls, Buckets) {
  const std::pair<uint64_t, __u32> cases[] = {
      {0, 0},
      {16000, 0},
      {16001, 1},
      {32000, 1},
      {1000000, 6},
      {16000ULL << 18, 18},
      {(16000ULL << 18) + 1, 19},
      {~0ULL, 19},
  };
  for (auto [ns, want] : cases) EXPECT_EQ(stall_bucket(ns), want) << ns;
  // Bounds are in seconds while stall_bucket takes nanoseconds: 16000 << 6 ns is 1.024e-3 s. The
  // last bucket has no upper limit, hence infinity.
  EXPECT_DOUBLE_EQ(stall_bucket_bound(0), 16e-6);
  EXPECT_DOUBLE_EQ(stall_bucket_bound(6), 1.024e-3);
  EXPECT_TRUE(std::isinf(stall_bucket_bound(STALL_BUCKETS - 1)));
}

TEST(Stalls, MergeAcrossCpus) {
  // The middle CPU never saw the process and the first has no name, so the merged name has to come
  // from the third; an empty one must not replace it.
  stall_value cpus[3] = {value(2, 50000, 40000, ""), value(0, 0, 0, ""),
                         value(3, 9000000, 5000000, "thp")};
  // value() had put both events in bucket 2, the one for 40 us (32 to 64 us). These two
  // assignments split them and keep the bucket sum equal to the count of 2.
  cpus[0].buckets[0] = 1;  // one of its two at 10 us, one at 40 us
  cpus[0].buckets[stall_bucket(40000)] = 1;
  cpus[2].extra = 7;
  // This CPU has a count of zero, yet its extra must still be added: 7 + 5 = 12.
  cpus[1].extra = 5;
  std::string name;
  StallStats s = merge_cpu_values(cpus, 3, &name);
  EXPECT_EQ(name, "thp");
  EXPECT_EQ(s.count, 5u);
  EXPECT_EQ(s.time_ns, 9050000u);
  // Counts and times add up across CPUs, but the largest is the maximum of 40000, 0 and 5000000,
  // not their sum.
  EXPECT_EQ(s.max_ns, 5000000u);
  EXPECT_EQ(s.extra, 12u);
  std::array<uint64_t, STALL_BUCKETS> want{};
  want[0] = 1;
  want[2] = 1;
  // 5000000 ns is above 16000 << 8 = 4096000 and within 16000 << 9 = 8192000, so the third CPU's
  // three events are in bucket 9.
  want[9] = 3;
  EXPECT_EQ(s.buckets, want);
}

// Readings hold running totals, so a window is the later one minus the earlier. Three rows cover
// the cases: pid 10 grew, pid 11 stayed the same and is dropped, and pid 12 is new and counts from
// zero.
TEST(Stalls, Difference) {
  StallReading a, b;
  StallStats s1;
  s1.count = 4;
  s1.time_ns = 400;
  s1.max_ns = 200;
  s1.buckets[0] = 4;
  add_to_reading(&a, 10, STALL_COMPACTION, s1, "x");
  add_to_reading(&a, 11, STALL_COMPACTION, s1, "y");
  StallStats s2 = s1;
  s2.count = 6;
  s2.time_ns = 1000;
  s2.max_ns = 500;
  s2.buckets[0] = 5;
  s2.buckets[1] = 1;
  add_to_reading(&b, 10, STALL_COMPACTION, s2, "x");
  add_to_reading(&b, 11, STALL_COMPACTION, s1, "y");
  add_to_reading(&b, 12, STALL_RECLAIM, s1, "z");
  // The later reading comes first; the counters are unsigned, so the order matters.
  StallReading d = reading_difference(b, a);
  ASSERT_EQ(d.rows.size(), 2u);  // pid 11 had nothing new
  EXPECT_EQ(d.rows[0].pid, 10u);
  EXPECT_EQ(d.rows[0].kinds[STALL_COMPACTION].count, 2u);
  EXPECT_EQ(d.rows[0].kinds[STALL_COMPACTION].time_ns, 600u);
  // A maximum cannot be subtracted: 500 - 200 would be the time of no event, so the later
  // reading's largest is kept.
  EXPECT_EQ(d.rows[0].kinds[STALL_COMPACTION].max_ns, 500u);
  EXPECT_EQ(d.rows[0].kinds[STALL_COMPACTION].buckets[0], 1u);
  EXPECT_EQ(d.rows[0].kinds[STALL_COMPACTION].buckets[1], 1u);
  EXPECT_EQ(d.rows[1].pid, 12u);
  EXPECT_EQ(d.rows[1].kinds[STALL_RECLAIM].count, 4u);
}

#ifdef OLVIX_STALLS_BUILT
namespace {

// A BTF holding btf_trace_<tp> with these argument types after the context.
struct btf* tracepoint_btf(const char* tp, const std::vector<std::string>& args) {
  // The caller owns the result and must release it with btf__free. Each btf__add call returns the
  // id of the new type, which the later calls refer to; id 0 stands for void.
  struct btf* b = btf__new_empty();
  int int_id = btf__add_int(b, "int", 4, BTF_INT_SIGNED);
  int uint_id = btf__add_int(b, "unsigned int", 4, 0);
  // Resolves to unsigned int, as a flags argument does, so the lookup has to tell it from a plain
  // int: a tracepoint with gfp_t alone must give -1.
  int gfp_id = btf__add_typedef(b, "gfp_t", uint_id);
  int memcg = btf__add_struct(b, "mem_cgroup", 0);
  int memcg_ptr = btf__add_ptr(b, memcg);
  int void_ptr = btf__add_ptr(b, 0);
  // btf__add_func_param extends the type added last, so all the argument types have to exist
  // before this prototype, and nothing else may be added until its parameters are complete.
  int proto = btf__add_func_proto(b, 0);
  // The context pointer comes first in the prototype but is not counted in the place: for (gfp,
  // order, memcg) the int is at 1, not 2.
  btf__add_func_param(b, "", void_ptr);
  for (const std::string& a : args)
    btf__add_func_param(b, "", a == "int" ? int_id : a == "gfp_t" ? gfp_id : memcg_ptr);
  btf__add_typedef(b, (std::string("btf_trace_") + tp).c_str(), btf__add_ptr(b, proto));
  return b;
}

}  // namespace

// The place of the order argument is looked up by type because it differs between kernels. The two
// ways to fail, no int argument and no such tracepoint, each give -1 with a message of their own.
TEST(Stalls, ReclaimOrderPlaceFromBtf) {
  const char* tp = "mm_vmscan_direct_reclaim_begin";
  struct Case {
    std::vector<std::string> args;
    int want;
  } cases[] = {
      {{"gfp_t", "int", "memcg"}, 1},  // this kernel's (gfp, order, memcg)
      {{"int", "gfp_t"}, 0},           // older kernels' (order, gfp)
      {{"gfp_t"}, -1},
  };
  for (const Case& c : cases) {
    struct btf* b = tracepoint_btf(tp, c.args);
    std::string error;
    EXPECT_EQ(btf_int_arg_place(b, tp, &error), c.want) << c.args.size();
    if (c.want < 0) {
      EXPECT_EQ(error,
                "tracepoint " + std::string(tp) + " has no int argument in the kernel's BTF");
    }
    btf__free(b);
  }
  // Has an int argument but under another tracepoint's name, so a search that ignored the name
  // would wrongly return 0.
  struct btf* b = tracepoint_btf("other", {"int"});
  std::string error;
  EXPECT_EQ(btf_int_arg_place(b, tp, &error), -1);
  EXPECT_EQ(error, "the kernel's BTF has no tracepoint mm_vmscan_direct_reclaim_begin");
  btf__free(b);
}

TEST(Stalls, GfpBitsFromBtf) {
  struct btf* b = btf__new_empty();
  btf__add_enum(b, "", 4);
  // The numbers are the enumerators' values, not their positions in the list: the movable bit
  // comes second and has the value 3. The DMA bit is one the reader has no use for and must pass
  // over.
  const std::pair<const char*, int> names[] = {{"___GFP_DMA_BIT", 0},
                                               {"___GFP_MOVABLE_BIT", 3},
                                               {"___GFP_DIRECT_RECLAIM_BIT", 10},
                                               {"___GFP_RETRY_MAYFAIL_BIT", 14},
                                               {"___GFP_NORETRY_BIT", 16},
                                               {"___GFP_COMP_BIT", 18},
                                               {"___GFP_NOMEMALLOC_BIT", 19},
                                               {"___GFP_THISNODE_BIT", 21}};
  for (auto [n, v] : names) btf__add_enum_value(b, n, v);
  stall_gfp_bits bits{};
  std::string error;
  ASSERT_TRUE(btf_gfp_bits(b, &bits, &error)) << error;
  EXPECT_EQ(bits.movable, 3u);
  EXPECT_EQ(bits.thisnode, 21u);
  EXPECT_EQ(bits.retry_mayfail, 14u);
  btf__free(b);
  // With just the movable bit present, the reading must fail and name all six missing bits in one
  // message, not stop at the first.
  b = btf__new_empty();
  btf__add_enum(b, "", 4);
  btf__add_enum_value(b, "___GFP_MOVABLE_BIT", 3);
  EXPECT_FALSE(btf_gfp_bits(b, &bits, &error));
  EXPECT_EQ(error,
            "the kernel's BTF has no GFP bit ___GFP_COMP_BIT, ___GFP_NORETRY_BIT, "
            "___GFP_THISNODE_BIT, ___GFP_DIRECT_RECLAIM_BIT, ___GFP_NOMEMALLOC_BIT, "
            "___GFP_RETRY_MAYFAIL_BIT");
  btf__free(b);
}
#endif

namespace {

// A recorded window: a THP workload stalling, a hugetlb writer, kcompactd, and the map's
// "other" row.
StallWindow recorded_window() {
  StallWindow w;
  w.seconds = 10;
  w.defrag = "madvise";
  // Two processes per table in the text report: in direct compaction 21301 and 900 are listed, and
  // 901, with the least time, is folded into "other".
  w.top = 2;
  w.vmstat_ok = true;
  w.thp_fault_alloc = 66;
  w.thp_fault_fallback = 34;
  StallReading& r = w.reading;
  // Sends each row through the per-CPU merge and then add_to_reading, so the report tests also
  // cover a process whose values are spread over CPUs, such as 21301 with 300 + 112 = 412
  // compactions.
  auto put = [&](uint32_t pid, int kind, std::vector<stall_value> cpus) {
    std::string name;
    add_to_reading(&r, pid, kind, merge_cpu_values(cpus.data(), (int)cpus.size(), &name), name);
  };
  stall_value c1 = value(300, 1200000000, 31200000, "thp");
  c1.extra2 = 1200000000;
  stall_value c2 = value(112, 500000000, 20000000, "thp");
  c2.extra2 = 500000000;
  put(21301, STALL_COMPACTION, {c1, c2});
  stall_value rc = value(40, 400000000, 50000000, "thp");
  // For reclaim, extra is the number of pages, shown in the PAGES column.
  rc.extra = 5120;
  rc.extra2 = 400000000;
  put(21301, STALL_RECLAIM, {rc});
  stall_value thp = value(100, 0, 0, "thp");
  // value() put the 100 faults in bucket 0 because their max_ns is 0. These rows count outcomes
  // and have no latency, so the bucket is cleared; extra holds the faults that got a huge page and
  // extra2 those that fell back.
  thp.buckets[0] = 0;
  thp.extra = 66;
  thp.extra2 = 34;
  put(21301, STALL_THP_FAULT, {thp});
  put(21301, STALL_SLOW_PATH, {value(100, 2300000000, 60000000, "thp")});
  put(77, STALL_BACKGROUND, {value(9, 45000000, 9000000, "kcompactd0")});
  // The name contains an escape byte, which a process can put in its own name; the report must
  // print it as text so that it cannot steer the terminal. Five pages were asked for and extra
  // says four were got, which leads to the second finding.
  stall_value h = value(5, 3000000, 1000000, "sh\x1b[31m");
  h.extra = 4;
  put(900, STALL_HUGETLB, {h});
  put(900, STALL_COMPACTION, {value(1, 20000, 20000, "sh\x1b[31m")});
  put(901, STALL_COMPACTION, {value(1, 10000, 10000, "cc1")});
  // The map's own overflow row: it has no name and must appear as "other", not as a numeric pid.
  put(STALL_OTHER_PID, STALL_RECLAIM, {value(2, 30000, 20000, "")});
  return w;
}

}  // namespace

TEST(Stalls, TextReport) {
  // Compared whole, spacing included. In this raw string \x1b is four plain characters, so it
  // matches only an escaped name. The figures follow from the window: 34 of 66 + 34 faults is 34
  // %, 2.3 s of 10 s is 23.0 %, and the finding's 2.1 s is 1.7 s of compaction plus 0.4 s of
  // reclaim.
  EXPECT_EQ(stall_text(recorded_window()),
            R"(Allocation stalls over 10 s, every process

Direct compaction
  PID      NAME                COUNT       TIME    LARGEST
  21301    thp                   412     1.70 s    31.2 ms
  900      sh\x1b[31m              1      20 us      20 us
  other                            1      10 us      10 us
  total                          414     1.70 s    31.2 ms
    latency, pid 21301: <=32.8 ms 412
    latency, pid 900: <=32 us 1
    latency, total: <=16 us 1, <=32 us 1, <=32.8 ms 412

Background compaction (kcompactd; not a process's stall)
  PID      NAME                COUNT       TIME    LARGEST
  77       kcompactd0              9    45.0 ms     9.0 ms
  total                            9    45.0 ms     9.0 ms
    latency, pid 77: <=16.4 ms 9
    latency, total: <=16.4 ms 9

Direct reclaim
  PID      NAME                COUNT       TIME    LARGEST     PAGES
  21301    thp                    40   400.0 ms    50.0 ms      5120
  other                            2      30 us      20 us         0
  total                           42   400.0 ms    50.0 ms      5120
    latency, pid 21301: <=65.5 ms 40
    latency, total: <=32 us 2, <=65.5 ms 40

THP page faults (each fault's final outcome)
  PID      NAME                  GOT  FELL BACK  FALLBACK
  21301    thp                    66         34      34 %
  total                           66         34      34 %
  proc/vmstat in the same window: thp_fault_alloc +66, thp_fault_fallback +34

hugetlb pool growth (by the process that asked)
  PID      NAME                ASKED     GOT       TIME
  900      sh\x1b[31m              5       4     3.0 ms
  total                            5       4     3.0 ms

Allocation slow path, orders >= 9
  PID      NAME                    TIME   SHARE
  21301    thp                   2.30 s  23.0 %
  total                          2.30 s  23.0 %

Findings
  pid 21301 (thp) spent 2.1 s of 10 s in direct compaction and reclaim; 34 % of its THP faults fell back; defrag=madvise makes MADV_HUGEPAGE faults compact synchronously: consider defer+madvise or pre-faulting
  pid 900 (sh\x1b[31m) asked for 5 hugetlb pages and got 4: memory is too fragmented for the pool to grow
)");
}

// Without the allocation hook there is no measured slow path time, so the report falls back to
// compaction plus reclaim: 1.7 s + 0.4 s = 2.10 s, not the recorded 2.30 s, and the heading has to
// say so.
TEST(Stalls, TextWithoutAllocationHook) {
  StallWindow w = recorded_window();
  w.alloc = false;
  std::string text = stall_text(w);
  EXPECT_NE(text.find("\nTHP page faults and hugetlb pool growth: not traced (--stalls-no-alloc)\n"
                      "\nAllocation slow path, orders >= 9 (direct compaction and reclaim only: "
                      "--stalls-no-alloc)\n"
                      "  PID      NAME                    TIME   SHARE\n"
                      "  21301    thp                   2.10 s  21.0 %\n"),
            std::string::npos)
      << text;
}

TEST(Stalls, Json) {
  nlohmann::ordered_json j = stall_json(recorded_window())["stalls"];
  EXPECT_EQ(j["seconds"], 10.0);
  EXPECT_TRUE(j["pid"].is_null());
  EXPECT_EQ(j["bucket_upper_bounds_s"].size(), (size_t)STALL_BUCKETS);
  EXPECT_EQ(j["bucket_upper_bounds_s"][0], 16e-6);
  // JSON has no infinity, so the open last bucket's bound is null.
  EXPECT_TRUE(j["bucket_upper_bounds_s"][STALL_BUCKETS - 1].is_null());
  // The window's top of 2 does not shorten the JSON: both small processes keep a row of their own.
  // Pid 77 is missing here because background compaction is listed separately.
  ASSERT_EQ(j["processes"].size(), 4u);
  const auto& p = j["processes"][1];  // by pid: 900, 901, 21301, other
  EXPECT_EQ(j["processes"][0]["pid"], 900);
  EXPECT_EQ(j["processes"][0]["hugetlb_growth"],
            nlohmann::ordered_json({{"asked", 5}, {"got", 4}, {"time_s", 0.003}}));
  EXPECT_EQ(p["pid"], 901);
  const auto& thp = j["processes"][2];
  EXPECT_EQ(thp["name"], "thp");
  EXPECT_EQ(thp["direct_compaction"]["count"], 412);
  EXPECT_DOUBLE_EQ(thp["direct_compaction"]["time_s"].get<double>(), 1.7);
  EXPECT_DOUBLE_EQ(thp["direct_compaction"]["largest_s"].get<double>(), 0.0312);
  // Both CPUs' largest times, 31.2 ms and 20 ms, fall in the bucket from 16.384 to 32.768 ms, so
  // it holds all 412. Unlike the Prometheus buckets, these are not cumulative.
  EXPECT_EQ(thp["direct_compaction"]["buckets"][stall_bucket(31200000)], 412);
  EXPECT_EQ(thp["direct_reclaim"]["pages"], 5120);
  EXPECT_EQ(thp["thp_faults"], nlohmann::ordered_json({{"got", 66}, {"fell_back", 34}}));
  EXPECT_DOUBLE_EQ(thp["slow_path"]["share"].get<double>(), 0.23);
  EXPECT_EQ(j["processes"][3]["pid"], "other");
  EXPECT_EQ(j["total"]["direct_reclaim"]["count"], 42);
  EXPECT_EQ(j["background_compaction"][0]["name"], "kcompactd0");
  EXPECT_EQ(j["vmstat"],
            nlohmann::ordered_json({{"thp_fault_alloc", 66}, {"thp_fault_fallback", 34}}));
  ASSERT_EQ(j["findings"].size(), 2u);
  EXPECT_EQ(j["findings"][0].get<std::string>().substr(0, 68),
            "pid 21301 (thp) spent 2.1 s of 10 s in direct compaction and reclaim");
}

TEST(Stalls, MetricFamilies) {
  StallReading r = recorded_window().reading;
  // A limit of one keeps 21301 under its own pid and sums the rest as "other", which bounds the
  // number of series. The latency buckets are cumulative, as Prometheus histograms require: 1 up
  // to 16 us, 2 up to 32 us, then 2 + 412 = 414.
  std::string text = stall_metrics_text(r, 1, true);
  const char* lines[] = {
      "# TYPE olvix_stall_seconds_total counter\n",
      "olvix_stall_seconds_total{kind=\"direct_compaction\",pid=\"21301\",name=\"thp\"} 1.7\n",
      "olvix_stall_seconds_total{kind=\"direct_reclaim\",pid=\"21301\",name=\"thp\"} 0.4\n",
      // 900, 901, kcompactd and the map's own overflow row as one
      "olvix_stall_events_total{kind=\"direct_compaction\",pid=\"other\",name=\"\"} 2\n",
      "olvix_stall_events_total{kind=\"direct_reclaim\",pid=\"other\",name=\"\"} 2\n",
      "olvix_stall_events_total{kind=\"background_compaction\",pid=\"other\",name=\"\"} 9\n",
      "# TYPE olvix_stall_latency_seconds histogram\n",
      "olvix_stall_latency_seconds_bucket{kind=\"direct_compaction\",le=\"1.6e-05\"} 1\n",
      "olvix_stall_latency_seconds_bucket{kind=\"direct_compaction\",le=\"3.2e-05\"} 2\n",
      "olvix_stall_latency_seconds_bucket{kind=\"direct_compaction\",le=\"0.016384\"} 2\n",
      "olvix_stall_latency_seconds_bucket{kind=\"direct_compaction\",le=\"0.032768\"} 414\n",
      "olvix_stall_latency_seconds_bucket{kind=\"direct_compaction\",le=\"+Inf\"} 414\n",
      "olvix_stall_latency_seconds_sum{kind=\"direct_compaction\"} 1.70003\n",
      "olvix_stall_latency_seconds_count{kind=\"direct_compaction\"} 414\n",
      "olvix_thp_fault_outcomes_total{result=\"got\",pid=\"21301\",name=\"thp\"} 66\n",
      "olvix_thp_fault_outcomes_total{result=\"fell_back\",pid=\"21301\",name=\"thp\"} 34\n",
      "olvix_thp_fault_outcomes_total{result=\"got\",pid=\"other\",name=\"\"} 0\n",
      "olvix_hugetlb_grow_pages_total{result=\"asked\"} 5\n",
      "olvix_hugetlb_grow_pages_total{result=\"got\"} 4\n",
  };
  for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << text;
  EXPECT_EQ(stall_metrics_text(r, 1, false).find("olvix_thp_fault_outcomes_total"),
            std::string::npos);
  // Comes after the checks on the text, so those still run on a machine without promtool.
  if (std::string(PROMTOOL_BINARY).empty()) GTEST_SKIP() << "promtool is not installed";
  qtest::TempDir dir;
  std::string path = dir.path() + "/metrics";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(text.c_str(), f);
  // Closing flushes the buffered text; promtool would otherwise read an incomplete file.
  fclose(f);
  RunResult check =
      run_program({"/bin/sh", "-c", std::string(PROMTOOL_BINARY) + " check metrics < " + path});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // promtool can exit with 0 and still print advice on names or help texts, so its output must be
  // empty too.
  EXPECT_EQ(check.out + check.err, "");
}

// The exposition format wants a family's samples in one group, so the new line goes right after
// the existing olvix_scrape_errors sample and not at the end. Quotes in the reason are escaped,
// and the separate count of sources rises from 1 to 2.
TEST(Stalls, ScrapeErrorJoinsItsFamily) {
  std::string text =
      "# HELP olvix_scrape_errors 1 for each file that exists but could not be read or parsed in "
      "this scrape.\n# TYPE olvix_scrape_errors gauge\nolvix_scrape_errors{source=\"proc/vmstat\"} "
      "1\n# HELP later x\n# TYPE olvix_scrape_error_sources gauge\nolvix_scrape_error_sources 1\n";
  add_scrape_error(&text, "stalls", "this process lacks \"CAP_BPF\"");
  EXPECT_EQ(
      text,
      "# HELP olvix_scrape_errors 1 for each file that exists but could not be read or parsed "
      "in this scrape.\n# TYPE olvix_scrape_errors gauge\nolvix_scrape_errors{source=\"proc/"
      "vmstat\"} 1\nolvix_scrape_errors{source=\"stalls\",reason=\"this process lacks "
      "\\\"CAP_BPF\\\"\"} 1\n# HELP later x\n# TYPE olvix_scrape_error_sources gauge\n"
      "olvix_scrape_error_sources 2\n");
  // With no such family in the text, its HELP and TYPE lines are appended along with the sample;
  // the count of sources is not made up when it is absent.
  std::string empty = "olvix_up 1\n";
  add_scrape_error(&empty, "stalls", "r");
  EXPECT_EQ(empty,
            "olvix_up 1\n# HELP olvix_scrape_errors 1 for each file that exists but could not be "
            "read or parsed in this scrape.\n# TYPE olvix_scrape_errors gauge\n"
            "olvix_scrape_errors{source=\"stalls\",reason=\"r\"} 1\n");
}
