// The waits of wait.h on POSIX systems: select on the display connection for the event
// loop, poll on the wake pipe for the service thread, the pipe itself, and SIGPIPE and
// SIGXFSZ ignored.
#include "quelt/runtime/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

int quelt_wait_display(Display* display, int timeout_ms) {
  int fd = ConnectionNumber(display);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  if (timeout_ms < 0) timeout_ms = 0;
  struct timeval tv;
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  return select(fd + 1, &readable, nullptr, nullptr, &tv);
}

int quelt_wait_readable(int fd, int timeout_ms) {
  if (timeout_ms < 0) timeout_ms = 0;
  if (fd < 0) {
    struct timespec ts = {timeout_ms / 1000, (long)(timeout_ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
    return 0;
  }
  struct pollfd p = {fd, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  if (r > 0) return 1;
  return r == 0 ? 0 : -1;
}

int quelt_make_pipe(int fds[2]) {
  int made[2];
  if (pipe(made) != 0) return -1;
  // The write end is written from signal handlers and never drained: it must not block
  // once its buffer is full. Neither end belongs in child processes.
  fcntl(made[1], F_SETFL, fcntl(made[1], F_GETFL) | O_NONBLOCK);
  fcntl(made[0], F_SETFD, FD_CLOEXEC);
  fcntl(made[1], F_SETFD, FD_CLOEXEC);
  fds[0] = made[0];
  fds[1] = made[1];
  return 0;
}

void quelt_ignore_write_signals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}
