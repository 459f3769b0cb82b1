// A helper process for the tests on the real kernel: maps N default-size huge pages with
// MAP_HUGETLB and touches the first T of them (the rest stay reserved), maps an anonymous
// region with madvise(MADV_HUGEPAGE) and touches M MiB of it, prints "ready" and sleeps
// until it is killed; NAME (default hugepage-holder) is the name it gives itself.
//   olvix_stat_holder N T M [NAME]
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: olvix_stat_holder PAGES TOUCHED THP_MIB [NAME]\n");
    return 2;
  }
  long pages = atol(argv[1]), touched = atol(argv[2]), thp_mib = atol(argv[3]);
  const size_t huge = 2u << 20;
  prctl(PR_SET_NAME, argc == 5 ? argv[4] : "hugepage-holder");
  if (pages > 0) {
    void* p = mmap(nullptr, pages * huge, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
    if (p == MAP_FAILED) {
      perror("hugepage-holder: mmap MAP_HUGETLB");
      return 1;
    }
    for (long i = 0; i < touched; i++) ((volatile char*)p)[i * huge] = 1;
  }
  if (thp_mib > 0) {
    // Twice the size, so that a 2 MiB-aligned part of thp_mib exists inside.
    size_t len = (size_t)thp_mib << 20;
    char* raw = (char*)mmap(nullptr, len + huge, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
      perror("hugepage-holder: mmap");
      return 1;
    }
    char* aligned = (char*)(((unsigned long)raw + huge - 1) & ~(huge - 1));
    if (madvise(aligned, len, MADV_HUGEPAGE) != 0) {
      perror("hugepage-holder: madvise");
      return 1;
    }
    memset(aligned, 1, len);
  }
  printf("ready\n");
  fflush(stdout);
  for (;;) pause();
}
