// The task iterator's loader: the program of task_hugetlb.bpf.c loaded and attached once, and
// read whole into a table at each reading.
#include "olvix_stat/read/task_hugetlb.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "task_hugetlb.skel.h"

struct TaskHugetlb {
  task_hugetlb_bpf* skel = nullptr;
  bpf_link* link = nullptr;
  int64_t page_kb = 4;
};

namespace {

int quiet(enum libbpf_print_level, const char*, va_list) { return 0; }

struct Record {
  uint32_t pid, pad;
  uint64_t pages;
};

}  // namespace

TaskHugetlb* task_hugetlb_open(std::string* why) {
  if (access("/sys/kernel/btf/vmlinux", R_OK) != 0) {
    *why = "the kernel has no BTF";
    return nullptr;
  }
  libbpf_print_fn_t old = libbpf_set_print(quiet);
  TaskHugetlb* t = new TaskHugetlb;
  t->page_kb = sysconf(_SC_PAGESIZE) / 1024;
  t->skel = task_hugetlb_bpf__open();
  int err = t->skel ? 0 : -errno;
  if (!err) err = task_hugetlb_bpf__load(t->skel);
  if (!err) {
    t->link = bpf_program__attach_iter(t->skel->progs.olvs_task_hugetlb, nullptr);
    if (!t->link) err = -errno;
  }
  libbpf_set_print(old);
  if (err) {
    *why = std::string("the task iterator could not be loaded: ") + strerror(-err);
    task_hugetlb_close(t);
    return nullptr;
  }
  return t;
}

void task_hugetlb_close(TaskHugetlb* t) {
  if (!t) return;
  bpf_link__destroy(t->link);
  task_hugetlb_bpf__destroy(t->skel);
  delete t;
}

bool task_hugetlb_read(TaskHugetlb* t, std::unordered_map<int, int64_t>* kb) {
  kb->clear();
  int fd = bpf_iter_create(bpf_link__fd(t->link));
  if (fd < 0) return false;
  std::vector<char> buf(1 << 16);
  size_t have = 0;
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buf.data() + have, buf.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    have += (size_t)n;
    size_t whole = have - have % sizeof(Record);
    for (size_t at = 0; at < whole; at += sizeof(Record)) {
      Record r;
      memcpy(&r, buf.data() + at, sizeof r);
      (*kb)[(int)r.pid] = (int64_t)r.pages * t->page_kb;
    }
    memmove(buf.data(), buf.data() + whole, have - whole);
    have -= whole;
  }
  close(fd);
  return ok && have == 0;
}
