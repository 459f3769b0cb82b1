// The task iterator's loader. libbpf reads the kernel's whole BTF to load the program (some
// megabytes), so a short-lived child loads and attaches it and hands back the link's
// descriptor: the reader's own memory never holds the BTF. Each reading is one read of a new
// iterator of that link, whole into a table.
#include "olvix_stat/read/task_hugetlb.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "task_hugetlb.skel.h"

// Opening forks a child that loads the BPF program and passes the link's descriptor back over a
// socket pair, and the parent keeps that descriptor with the page size in a handle. Each reading
// makes an iterator from the link, reads fixed-size records to the end and fills a map from pid to
// kB. The handle comes from a successful open, serves repeated readings and ends with close, which
// gives up the descriptor too.
struct TaskHugetlb {
  int link_fd = -1;
  int64_t page_kb = 4;
};

namespace {

int quiet(enum libbpf_print_level, const char*, va_list) { return 0; }

// Must match usage_record of the BPF program byte for byte, 16 bytes with pad: the two sides share
// no declaration, so change both together.
struct Record {
  uint32_t pid, pad;
  uint64_t pages;
};

// In the child: loads and attaches the program and sends the link's descriptor on sock, or
// the error's text without one.
[[noreturn]] void load_and_send(int sock) {
  libbpf_set_print(quiet);
  std::string error;
  int link_fd = -1;
  task_hugetlb_bpf* skel = task_hugetlb_bpf__open();
  if (!skel)
    error = strerror(errno);
  else if (int err = task_hugetlb_bpf__load(skel))
    error = strerror(-err);
  else if (bpf_link* link = bpf_program__attach_iter(skel->progs.olvs_task_hugetlb, nullptr))
    link_fd = bpf_link__fd(link);
  else
    error = strerror(errno);
  char cmsg_buf[CMSG_SPACE(sizeof(int))] = {};
  // A message carrying the descriptor still needs some data, here "ok": the parent looks for a
  // descriptor only when it received at least one byte.
  iovec iov{error.empty() ? (void*)"ok" : (void*)error.data(), error.empty() ? 2 : error.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  if (link_fd >= 0) {
    msg.msg_control = cmsg_buf;
    msg.msg_controllen = sizeof cmsg_buf;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &link_fd, sizeof(int));
  }
  // _exit runs no exit handlers and flushes no stdio buffers, which the child has as copies of the
  // parent's. A descriptor already sent stays open in the socket after the child is gone.
  _exit(sendmsg(sock, &msg, 0) < 0 ? 1 : 0);
}

}  // namespace

TaskHugetlb* task_hugetlb_open(std::string* why) {
  if (access("/sys/kernel/btf/vmlinux", R_OK) != 0) {
    *why = "the kernel has no BTF";
    return nullptr;
  }
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    *why = std::string("no socket pair: ") + strerror(errno);
    return nullptr;
  }
  pid_t child = fork();
  if (child == 0) {
    close(sv[0]);
    load_and_send(sv[1]);
  }
  // Must come before recvmsg: with this copy open, a child that died without sending would leave
  // the parent waiting forever.
  close(sv[1]);
  int link_fd = -1;
  char text[256] = {};
  if (child > 0) {
    char cmsg_buf[CMSG_SPACE(sizeof(int))] = {};
    // One byte stays unwritten, so the text ends in a zero even when the message is cut.
    iovec iov{text, sizeof text - 1};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = cmsg_buf;
    msg.msg_controllen = sizeof cmsg_buf;
    ssize_t n;
    while ((n = recvmsg(sv[0], &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr;
    if (c && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
      memcpy(&link_fd, CMSG_DATA(c), sizeof(int));
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(sv[0]);
  if (link_fd < 0) {
    *why =
        std::string("the task iterator could not be loaded: ") + (child < 0 ? strerror(errno)
                                                                  : text[0] ? text
                                                                            : "its loader ended");
    return nullptr;
  }
  TaskHugetlb* t = new TaskHugetlb;
  t->link_fd = link_fd;
  t->page_kb = sysconf(_SC_PAGESIZE) / 1024;
  return t;
}

void task_hugetlb_close(TaskHugetlb* t) {
  if (!t) return;
  close(t->link_fd);
  delete t;
}

bool task_hugetlb_read(TaskHugetlb* t, std::unordered_map<int, int64_t>* kb) {
  kb->clear();
  int fd = bpf_iter_create(t->link_fd);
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
    // A read may end inside a record: with 40 bytes held, 32 are taken as two records and 8 move
    // to the front for the next read to complete.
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
  // Bytes left of an unfinished record count as failure too; kb may then hold the records taken
  // before it.
  return ok && have == 0;
}
