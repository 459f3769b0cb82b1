// The stall tests' workload, one mode per argument: "fragment MIB" fills MIB of memory with
// 4 KiB pages, frees every other one and then holds the rest until killed; "cache PATH MIB"
// fills the page cache with a sparse file's pages, 4 KiB at a time; "thp MIB" madvises a
// region for huge pages and touches it; "faults MIB ROUNDS" maps, touches and unmaps MIB of
// 4 KiB pages ROUNDS times and prints the nanoseconds per fault (the benchmark's loop).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const size_t kPage = 4096, kHuge = 2 << 20;

char* map_region(size_t bytes) {
  void* p =
      mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  return (char*)(((uintptr_t)p + kHuge - 1) & ~(uintptr_t)(kHuge - 1));
}

int fragment(size_t bytes) {
  char* p = map_region(bytes);
  if (!p || madvise(p, bytes, MADV_NOHUGEPAGE) != 0) return perror("fragment"), 1;
  for (size_t i = 0; i < bytes; i += kPage) p[i] = 1;
  for (size_t i = 0; i < bytes; i += 2 * kPage) madvise(p + i, kPage, MADV_DONTNEED);
  printf("ready\n");
  fflush(stdout);
  for (;;) pause();
}

int cache(const char* path, size_t bytes) {
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, (off_t)bytes) != 0) return perror("cache"), 1;
  // Without readahead each read brings one 4 KiB page in, into the holes first.
  posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  char buf[kPage];
  for (size_t off = 0; off < bytes; off += kPage)
    if (pread(fd, buf, kPage, (off_t)off) < 0) return perror("cache read"), 1;
  close(fd);
  printf("ready\n");
  return 0;
}

int thp(size_t bytes) {
  char* p = map_region(bytes);
  if (!p || madvise(p, bytes, MADV_HUGEPAGE) != 0) return perror("thp"), 1;
  for (size_t i = 0; i < bytes; i += kPage) p[i] = 1;
  printf("done\n");
  return 0;
}

int faults(size_t bytes, int rounds) {
  timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  for (int r = 0; r < rounds; r++) {
    char* p =
        (char*)mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED || madvise(p, bytes, MADV_NOHUGEPAGE) != 0) return perror("faults"), 1;
    for (size_t i = 0; i < bytes; i += kPage) p[i] = 1;
    munmap(p, bytes);
  }
  clock_gettime(CLOCK_MONOTONIC, &b);
  double ns = (b.tv_sec - a.tv_sec) * 1e9 + (b.tv_nsec - a.tv_nsec);
  printf("%.1f\n", ns / ((double)rounds * (bytes / kPage)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "fragment") == 0)
    return fragment(strtoull(argv[2], 0, 10) << 20);
  if (argc == 4 && strcmp(argv[1], "cache") == 0)
    return cache(argv[2], strtoull(argv[3], 0, 10) << 20);
  if (argc == 3 && strcmp(argv[1], "thp") == 0) return thp(strtoull(argv[2], 0, 10) << 20);
  if (argc == 4 && strcmp(argv[1], "faults") == 0)
    return faults(strtoull(argv[2], 0, 10) << 20, atoi(argv[3]));
  fprintf(stderr,
          "usage: olvix_stat_stall_workload fragment MIB | cache PATH MIB | thp MIB | faults MIB "
          "ROUNDS\n");
  return 2;
}
