// The benchmarks' memory holders: a child process holding touched anonymous memory in THP or
// in 4 KiB pages, started and ready before the caller goes on.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

// A child holding mib MiB of touched anonymous memory, in THP or in 4 KiB pages.
inline pid_t start_holder(size_t mib, bool thp) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t p = fork();
  if (p == 0) {
    close(ready[0]);
    size_t len = mib << 20, align = 2 << 20;
    char* m = (char*)mmap(nullptr, len + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0);
    if (m == MAP_FAILED) _exit(1);
    m = (char*)(((uintptr_t)m + align - 1) & ~(uintptr_t)(align - 1));
    madvise(m, len, thp ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    memset(m, 1, len);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char c;
  if (p > 0 && read(ready[0], &c, 1) != 1) p = -1;
  close(ready[0]);
  return p;
}
