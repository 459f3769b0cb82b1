// The self-pipe behind stop_signal_fd: the handlers only write a byte (async-signal-safe);
// the byte stays in the pipe, so every later poll sees the request too.
#include "olvix_stat/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

int g_stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  int saved = errno;
  char b = 1;
  ssize_t ignored = write(g_stop_pipe[1], &b, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

int stop_signal_fd() {
  if (g_stop_pipe[0] >= 0) return g_stop_pipe[0];
  if (pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa = {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return g_stop_pipe[0];
}

void stop_on_hangup() {
  struct sigaction sa = {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
}

bool wait_for_stop(double seconds) {
  int fd = stop_signal_fd();
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Rounded up: the wait never ends before the time asked for.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p = {fd, POLLIN, 0};
    int n = poll(&p, fd >= 0 ? 1 : 0, left.count() > 0 ? (int)left.count() : 0);
    if (n > 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (left.count() <= 0) return false;
  }
}
