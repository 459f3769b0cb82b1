/* The records the stall programs keep in the kernel and olvix-stat reads: one value per
 * (process, kind) in a per-CPU hash map, its latency buckets inside it; and the classification
 * of a huge page allocation, shared by the programs and the unit tests (plain C for both). */
#pragma once

#ifndef __VMLINUX_H__
#include <linux/types.h>
#endif

/* What a value counts. */
enum stall_kind {
  STALL_COMPACTION = 0, /* direct compaction: one zone's run in a process's allocation */
  STALL_RECLAIM = 1,    /* direct reclaim; extra: pages reclaimed */
  STALL_BACKGROUND = 2, /* compaction that is not a process's stall (kcompactd) */
  STALL_THP_FAULT = 3,  /* count: final outcomes; extra: got a huge page; extra2: fell back */
  STALL_HUGETLB = 4,    /* count: pages asked; extra: pages got; time: slow path of those */
  STALL_SLOW_PATH = 5,  /* time in the slow path of allocations of order >= the PMD order */
  STALL_KINDS = 6,
};

/* Latency buckets: bucket i holds durations up to 16 us * 2^i, the last one the rest. */
#define STALL_BUCKETS 20
#define STALL_FIRST_BUCKET_NS 16000ULL

/* The key of a value; pid STALL_OTHER_PID gathers what no longer fits the map. */
#define STALL_OTHER_PID 0xffffffffu
#define STALL_MAX_KEYS 2048

struct stall_key {
  __u32 pid; /* the thread group (process) */
  __u32 kind;
};

struct stall_value {
  __u64 count;
  __u64 time_ns;
  __u64 max_ns;
  __u64 extra;
  __u64 extra2;
  __u64 buckets[STALL_BUCKETS];
  char comm[16];
};

/* The GFP bits the classification looks at, as the loader read them from the kernel's BTF. */
struct stall_gfp_bits {
  __u32 movable, comp, noretry, thisnode, direct_reclaim, nomemalloc, retry_mayfail;
};

/* What one allocation's end (mm_page_alloc) means for the huge page counts. */
enum stall_outcome {
  OUTCOME_NONE = 0,        /* not counted: another order, slab, a first try that is retried */
  OUTCOME_THP_GOT = 1,     /* a THP fault got its huge page */
  OUTCOME_THP_FELL = 2,    /* a THP fault's final try failed: it falls back */
  OUTCOME_HUGETLB_GOT = 3, /* a hugetlb pool page was allocated */
  OUTCOME_HUGETLB_FAIL = 4,
};

static inline int stall_has(__u64 gfp, __u32 bit) { return (gfp >> bit) & 1; }

/* A THP fault's allocation is movable, compound and NOMEMALLOC (GFP_TRANSHUGE_LIGHT), made by
 * the faulting task (khugepaged's collapses use the same flags from a kernel thread). Its first,
 * node-local try adds THISNODE|NORETRY and, when it fails and may reclaim, a second try follows:
 * only the last try is the fault's outcome. A hugetlb pool page is compound, movable here, without
 * NOMEMALLOC, and asked with RETRY_MAYFAIL or on one node (THISNODE); page cache's large folios
 * have neither, and slab's high orders are not movable. */
static inline enum stall_outcome stall_classify(const struct stall_gfp_bits* b, __u32 order,
                                                __u32 pmd_order, __u64 gfp, int got, int kthread) {
  if (order != pmd_order || !stall_has(gfp, b->comp) || !stall_has(gfp, b->movable))
    return OUTCOME_NONE;
  if (!stall_has(gfp, b->nomemalloc)) {
    if (!stall_has(gfp, b->retry_mayfail) && !stall_has(gfp, b->thisnode)) return OUTCOME_NONE;
    return got ? OUTCOME_HUGETLB_GOT : OUTCOME_HUGETLB_FAIL;
  }
  if (kthread) return OUTCOME_NONE;
  if (got) return OUTCOME_THP_GOT;
  if (stall_has(gfp, b->thisnode) && stall_has(gfp, b->noretry) &&
      stall_has(gfp, b->direct_reclaim))
    return OUTCOME_NONE;
  return OUTCOME_THP_FELL;
}

static inline __u32 stall_bucket(__u64 ns) {
  __u32 i;
  for (i = 0; i < STALL_BUCKETS - 1; i++)
    if (ns <= (STALL_FIRST_BUCKET_NS << i)) return i;
  return STALL_BUCKETS - 1;
}
