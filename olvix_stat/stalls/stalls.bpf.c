// SPDX-License-Identifier: GPL-2.0
/* The stall programs: BTF-typed tracepoints on direct compaction, direct reclaim and the end of
 * huge page allocations, adding into a per-CPU hash map keyed by (process, kind); olvix-stat
 * reads the map once per report. What differs between kernels comes in read-only data. */
#include "vmlinux.h"
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "stall_maps.h"

char LICENSE[] SEC("license") = "GPL";

const volatile __u32 target_pid = 0; /* 0: every process */
const volatile __u32 pmd_order = 9;
const volatile __u32 reclaim_order_arg = 1; /* the order's place among the reclaim begin's args */
const volatile __u32 track_alloc = 1;       /* whether olvs_page_alloc is attached */
const volatile __u32 gfp_movable = 3, gfp_comp = 18, gfp_noretry = 16, gfp_thisnode = 21,
                     gfp_direct_reclaim = 10, gfp_nomemalloc = 19, gfp_retry_mayfail = 14;

#define PF_KTHREAD_FLAG 0x00200000

struct {
  __uint(type, BPF_MAP_TYPE_PERCPU_HASH);
  __uint(max_entries, STALL_MAX_KEYS);
  __type(key, struct stall_key);
  __type(value, struct stall_value);
} stalls SEC(".maps");

/* A task's stalls in progress; LRU so that tasks that end mid-stall cannot fill it. */
struct task_state {
  __u64 compact_start, reclaim_start, slow_start;
  __u32 reclaim_order;
};

struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, 8192);
  __type(key, __u32);
  __type(value, struct task_state);
} tasks SEC(".maps");

static __always_inline int traced(__u32 tgid) { return !target_pid || tgid == target_pid; }

static __always_inline struct task_state* task_state(__u32 tid, int create) {
  struct task_state* s = bpf_map_lookup_elem(&tasks, &tid);
  if (s || !create) return s;
  struct task_state zero = {};
  bpf_map_update_elem(&tasks, &tid, &zero, BPF_NOEXIST);
  return bpf_map_lookup_elem(&tasks, &tid);
}

static __always_inline void add(__u32 tgid, __u32 kind, __u64 ns, int timed, __u64 extra,
                                __u64 extra2) {
  struct stall_key key = {.pid = tgid, .kind = kind};
  struct stall_value* v = bpf_map_lookup_elem(&stalls, &key);
  if (!v) {
    struct stall_value zero = {};
    bpf_get_current_comm(zero.comm, sizeof(zero.comm));
    if (bpf_map_update_elem(&stalls, &key, &zero, BPF_NOEXIST) != 0) key.pid = STALL_OTHER_PID;
    v = bpf_map_lookup_elem(&stalls, &key);
    if (!v) return;
  }
  __sync_fetch_and_add(&v->count, 1);
  if (extra) __sync_fetch_and_add(&v->extra, extra);
  if (extra2) __sync_fetch_and_add(&v->extra2, extra2);
  if (!timed) return;
  __sync_fetch_and_add(&v->time_ns, ns);
  if (ns > v->max_ns) v->max_ns = ns;
  __u32 b = stall_bucket(ns);
  if (b < STALL_BUCKETS) __sync_fetch_and_add(&v->buckets[b], 1);
}

/* The time since *start, cleared; 0 when no stall of that kind was open. */
static __always_inline __u64 since(__u64* start) {
  if (!*start) return 0;
  __u64 ns = bpf_ktime_get_ns() - *start;
  *start = 0;
  return ns;
}

static __always_inline void slow_path_starts(__u32 tid, __u32 order) {
  if (!track_alloc || order < pmd_order) return;
  struct task_state* s = task_state(tid, 1);
  if (s && !s->slow_start) s->slow_start = bpf_ktime_get_ns();
}

SEC("tp_btf/mm_compaction_try_to_compact_pages")
int olvs_try_compact(unsigned long long* ctx) {
  __u64 id = bpf_get_current_pid_tgid();
  if (!traced(id >> 32)) return 0;
  slow_path_starts((__u32)id, (__u32)ctx[0]);
  return 0;
}

SEC("tp_btf/mm_compaction_begin")
int olvs_compact_begin(unsigned long long* ctx) {
  __u64 id = bpf_get_current_pid_tgid();
  if (!traced(id >> 32)) return 0;
  struct task_state* s = task_state((__u32)id, 1);
  if (s) s->compact_start = bpf_ktime_get_ns();
  return 0;
}

SEC("tp_btf/mm_compaction_end")
int olvs_compact_end(unsigned long long* ctx) {
  __u64 id = bpf_get_current_pid_tgid();
  if (!traced(id >> 32)) return 0;
  struct task_state* s = task_state((__u32)id, 0);
  __u64 ns = s ? since(&s->compact_start) : 0;
  if (!ns) return 0;
  struct compact_control* cc = (struct compact_control*)ctx[0];
  int direct = cc->direct_compaction;
  int order = cc->order;
  add(id >> 32, direct ? STALL_COMPACTION : STALL_BACKGROUND, ns, 1, 0,
      order >= (int)pmd_order ? ns : 0);
  return 0;
}

SEC("tp_btf/mm_vmscan_direct_reclaim_begin")
int olvs_reclaim_begin(unsigned long long* ctx) {
  __u64 id = bpf_get_current_pid_tgid();
  if (!traced(id >> 32)) return 0;
  __u32 order = reclaim_order_arg == 0 ? (__u32)ctx[0] : (__u32)ctx[1];
  struct task_state* s = task_state((__u32)id, 1);
  if (!s) return 0;
  s->reclaim_start = bpf_ktime_get_ns();
  s->reclaim_order = order;
  slow_path_starts((__u32)id, order);
  return 0;
}

SEC("tp_btf/mm_vmscan_direct_reclaim_end")
int olvs_reclaim_end(unsigned long long* ctx) {
  __u64 id = bpf_get_current_pid_tgid();
  if (!traced(id >> 32)) return 0;
  struct task_state* s = task_state((__u32)id, 0);
  __u64 ns = s ? since(&s->reclaim_start) : 0;
  if (!ns) return 0;
  add(id >> 32, STALL_RECLAIM, ns, 1, ctx[0], s->reclaim_order >= pmd_order ? ns : 0);
  return 0;
}

SEC("tp_btf/mm_page_alloc")
int olvs_page_alloc(unsigned long long* ctx) {
  __u32 order = (__u32)ctx[1];
  if (order < pmd_order) return 0;
  __u64 id = bpf_get_current_pid_tgid();
  if (!traced(id >> 32)) return 0;
  struct task_state* s = task_state((__u32)id, 0);
  __u64 slow = s ? since(&s->slow_start) : 0;
  struct stall_gfp_bits bits = {gfp_movable,        gfp_comp,       gfp_noretry,      gfp_thisnode,
                                gfp_direct_reclaim, gfp_nomemalloc, gfp_retry_mayfail};
  struct task_struct* task = bpf_get_current_task_btf();
  int kthread = (task->flags & PF_KTHREAD_FLAG) != 0;
  enum stall_outcome o = stall_classify(&bits, order, pmd_order, ctx[2], ctx[0] != 0, kthread);
  if (o == OUTCOME_THP_GOT) add(id >> 32, STALL_THP_FAULT, 0, 0, 1, 0);
  if (o == OUTCOME_THP_FELL) add(id >> 32, STALL_THP_FAULT, 0, 0, 0, 1);
  if (o == OUTCOME_HUGETLB_GOT || o == OUTCOME_HUGETLB_FAIL)
    add(id >> 32, STALL_HUGETLB, slow, 1, o == OUTCOME_HUGETLB_GOT, 0);
  if (slow) add(id >> 32, STALL_SLOW_PATH, slow, 1, 0, 0);
  return 0;
}
