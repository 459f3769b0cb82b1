// A helper process for the reservation tests on the real kernel: holds 2 MiB hugetlb mappings
// of one kind, touches some of their pages, prints "ready" and sleeps until it is killed.
//   olvix_stat_reserver private PAGES TOUCHED    MAP_HUGETLB, private
//   olvix_stat_reserver noreserve PAGES          MAP_HUGETLB | MAP_NORESERVE, untouched
//   olvix_stat_reserver file PATH PAGES TOUCHED  a hugetlbfs file mapped shared
//   olvix_stat_reserver shm PAGES TOUCHED        a System V SHM_HUGETLB segment
//   olvix_stat_reserver forked PAGES TOUCHED     private, then a forked child that keeps it
//   olvix_stat_reserver memfd PAGES TOUCHED      a MFD_HUGETLB memfd mapped shared, then a
//                                                forked child mapping it too, then touched
// The forking modes print "child PID" before "ready"; the child dies with its parent.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const size_t kHuge = 2u << 20;

void touch(char* p, long pages) {
  for (long i = 0; i < pages; i++) p[(size_t)i * kHuge] = 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  prctl(PR_SET_NAME, "reserver");
  char* p = nullptr;
  if ((mode == "private" && argc == 4) || (mode == "noreserve" && argc == 3)) {
    long pages = atol(argv[2]), touched = mode == "private" ? atol(argv[3]) : 0;
    int flags =
        MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB | (mode == "noreserve" ? MAP_NORESERVE : 0);
    void* m = mmap(nullptr, (size_t)pages * kHuge, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (m == MAP_FAILED) return perror("mmap"), 1;
    touch(p = (char*)m, touched);
  } else if (mode == "file" && argc == 5) {
    long pages = atol(argv[3]), touched = atol(argv[4]);
    int fd = open(argv[2], O_RDWR | O_CREAT, 0600);
    if (fd < 0) return perror("open"), 1;
    void* m = mmap(nullptr, (size_t)pages * kHuge, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) return perror("mmap"), 1;
    touch(p = (char*)m, touched);
  } else if (mode == "shm" && argc == 4) {
    long pages = atol(argv[2]), touched = atol(argv[3]);
    int id = shmget(IPC_PRIVATE, (size_t)pages * kHuge, IPC_CREAT | SHM_HUGETLB | 0600);
    if (id < 0) return perror("shmget"), 1;
    void* m = shmat(id, nullptr, 0);
    shmctl(id, IPC_RMID, nullptr);  // gone with its last detach, however this process ends
    if (m == (void*)-1) return perror("shmat"), 1;
    touch(p = (char*)m, touched);
  } else if ((mode == "forked" || mode == "memfd") && argc == 4) {
    long pages = atol(argv[2]), touched = atol(argv[3]);
    int fd = -1, flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB;
    if (mode == "memfd") {
      fd = memfd_create("reserver", MFD_HUGETLB);
      if (fd < 0 || ftruncate(fd, (off_t)pages * (off_t)kHuge) != 0) return perror("memfd"), 1;
      flags = MAP_SHARED;
    }
    void* m = mmap(nullptr, (size_t)pages * kHuge, PROT_READ | PROT_WRITE, flags, fd, 0);
    if (m == MAP_FAILED) return perror("mmap"), 1;
    p = (char*)m;
    if (mode == "forked") touch(p, touched);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) return perror("fork"), 1;
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      prctl(PR_SET_NAME, "reserver-child");
      for (;;) pause();
    }
    if (mode == "memfd") touch(p, touched);
    printf("child %d\n", (int)child);
  } else {
    fprintf(stderr, "usage: olvix_stat_reserver private|noreserve|file|shm|forked|memfd ...\n");
    return 2;
  }
  printf("ready\n");
  fflush(stdout);
  for (;;) pause();
}
