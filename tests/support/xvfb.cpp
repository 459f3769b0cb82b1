// Starting and stopping private Xvfb servers for tests.
#include "tests/support/xvfb.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qtest {

static std::string& display_slot() {
  static std::string d;
  return d;
}

const std::string& test_display() { return display_slot(); }

bool start_xvfb(XvfbServer* out, const char* screen, std::string* error) {
  XvfbOptions options;
  options.screen = screen;
  return start_xvfb(out, options, error);
}

bool start_xvfb(XvfbServer* out, const XvfbOptions& options, std::string* error) {
  int fds[2];
  if (pipe(fds) != 0) {
    if (error) *error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    if (error) *error = std::string("fork: ") + strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The server dies with the test process, even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    if (options.private_ipc && unshare(CLONE_NEWIPC) != 0) _exit(126);
    char fdbuf[16];
    snprintf(fdbuf, sizeof fdbuf, "%d", fds[1]);
    std::vector<const char*> argv = {"Xvfb",         "-displayfd", fdbuf, "-screen", "0",
                                     options.screen, "-nolisten",  "tcp", "-noreset"};
    for (const std::string& a : options.extra_args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execvp("Xvfb", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(fds[1]);
  std::string num;
  bool done = false;
  for (int waited = 0; waited < 10000 && !done;) {
    struct pollfd p = {fds[0], POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      waited += 100;
      continue;
    }
    char c;
    ssize_t n = read(fds[0], &c, 1);
    if (n <= 0) break;
    if (c == '\n')
      done = true;
    else
      num += c;
  }
  close(fds[0]);
  if (!done || num.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (error) *error = "Xvfb did not report a display (is the xvfb package installed?)";
    return false;
  }
  out->pid = pid;
  out->display = ":" + num;
  return true;
}

void stop_xvfb(XvfbServer* server) {
  if (server->pid > 0) {
    kill(server->pid, SIGTERM);
    waitpid(server->pid, nullptr, 0);
  }
  server->pid = -1;
  server->display.clear();
}

void set_test_display(const std::string& d) { display_slot() = d; }

}  // namespace qtest
