// SPDX-License-Identifier: GPL-2.0
/* A task iterator: for each process of the reader's PID namespace that maps hugetlb pages, its
 * pid as that namespace numbers it and its mm's hugetlb_usage (base pages), the figure the
 * HugetlbPages line of its status shows. One read of the iterator walks the task list once. */
#include "vmlinux.h"
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

char LICENSE[] SEC("license") = "GPL";

struct usage_record {
  __u32 pid;
  __u32 pad;
  __u64 pages;
};

SEC("iter/task")
int olvs_task_hugetlb(struct bpf_iter__task* ctx) {
  struct task_struct* task = ctx->task;
  if (!task) return 0;
  /* threads share the leader's mm: each process once */
  if (BPF_CORE_READ(task, pid) != BPF_CORE_READ(task, tgid)) return 0;
  struct mm_struct* mm = BPF_CORE_READ(task, mm);
  if (!mm) return 0;
  long pages = BPF_CORE_READ(mm, hugetlb_usage.counter);
  if (pages <= 0) return 0;
  /* The iterator walks the reader's PID namespace: number each process as it does. */
  struct task_struct* reader = (struct task_struct*)bpf_get_current_task();
  __u32 ns_level = BPF_CORE_READ(reader, thread_pid, level);
  if (ns_level > 32) return 0;
  struct pid* p = BPF_CORE_READ(task, thread_pid);
  if (!p || BPF_CORE_READ(p, level) < ns_level) return 0;
  struct upid up = {};
  unsigned long at = (unsigned long)p + bpf_core_field_offset(struct pid, numbers) +
                     (unsigned long)ns_level * bpf_core_type_size(struct upid);
  if (bpf_probe_read_kernel(&up, sizeof(up), (const void*)at) != 0) return 0;
  struct usage_record r = {.pid = (__u32)up.nr, .pages = (__u64)pages};
  bpf_seq_write(ctx->meta->seq, &r, sizeof(r));
  return 0;
}
