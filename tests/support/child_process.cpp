// The test's child processes: fork and exec, the standard streams set up in the child,
// output read through poll, waits bounded by a deadline on the monotonic clock.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace qtest {

namespace {

using Clock = std::chrono::steady_clock;

// The child's end of one standard stream: the pipe's, /dev/null or the test's own.
void connect(Stream how, int pipe_end, int null_fd, int target) {
  if (how == Stream::kPipe)
    dup2(pipe_end, target);
  else if (how == Stream::kNull)
    dup2(null_fd, target);
}

}  // namespace

int ms_left(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos;
       at = hay.find(needle, at + needle.size()))
    ++n;
  return n;
}

bool ChildProcess::start(const ChildOptions& options) {
  if (pid_ > 0 || options.argv.empty()) return false;
  // Index 0 of each pair is the test's end, 1 the child's (standard input the other way).
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) close(fd);
  };
  int in_pipe[2];
  if (options.in == Stream::kPipe) {
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return false;
    in[0] = in_pipe[1];
    in[1] = in_pipe[0];
  }
  if ((options.out == Stream::kPipe && pipe2(out, O_CLOEXEC) != 0) ||
      (options.err == Stream::kPipe && pipe2(err, O_CLOEXEC) != 0)) {
    close_all();
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) {
    close_all();
    return false;
  }
  if (pid_ == 0) {
    if (options.die_with_parent) prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    connect(options.in, in[1], null_fd, 0);
    connect(options.out, out[1], null_fd, 1);
    connect(options.err, err[1], null_fd, 2);
    if (options.close_other_fds)
      for (int fd = 3; fd < 1024; ++fd) close(fd);
    for (const auto& kv : options.env) {
      if (kv.second.empty())
        unsetenv(kv.first.c_str());
      else
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
    }
    if (options.in_child) options.in_child();
    execvp(argv[0], argv.data());
    _exit(127);
  }
  for (int fd : {in[0], in[1], out[1], err[1]})
    if (fd >= 0) close(fd);
  out_fd_ = out[0];
  err_fd_ = err[0];
  term_grace_ms_ = options.term_grace_ms;
  return true;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    if (term_grace_ms_ > 0) {
      kill(pid_, SIGTERM);
      const auto end = Clock::now() + std::chrono::milliseconds(term_grace_ms_);
      while (!reap(false) && ms_left(end) > 0) usleep(10000);
    }
    if (!reaped_) {
      kill(pid_, SIGKILL);
      reap(true);
    }
  }
  close_out();
  close_err();
}

bool ChildProcess::reap(bool block) {
  if (!reaped_ && pid_ > 0 && waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

void ChildProcess::pump(int timeout_ms) {
  if (pid_ <= 0) return;
  struct pollfd p[2];
  nfds_t n = 0;
  if (out_fd_ >= 0) p[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) p[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) {
    // No pipe to wait on: wait for the end itself.
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!reap(false) && ms_left(end) > 0) usleep(1000);
    return;
  }
  if (poll(p, n, timeout_ms) > 0) {
    for (nfds_t i = 0; i < n; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const bool is_out = p[i].fd == out_fd_;
      char buf[8192];
      const ssize_t got = read(p[i].fd, buf, sizeof buf);
      if (got > 0) {
        (is_out ? out_ : err_).append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(p[i].fd);
        (is_out ? out_fd_ : err_fd_) = -1;
      }
    }
  }
  reap(false);
}

bool ChildProcess::pump_until(const std::function<bool()>& done, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    const bool finished = pid_ <= 0 || (reaped_ && out_fd_ < 0 && err_fd_ < 0);
    if (finished || ms_left(end) == 0) return false;
    pump(ms_left(end));
  }
}

bool ChildProcess::wait_out(const std::string& text, int timeout_ms, size_t from) {
  return pump_until(
      [&] { return out_.size() >= from && out_.find(text, from) != std::string::npos; },
      timeout_ms);
}

bool ChildProcess::wait_err(const std::string& text, int timeout_ms) {
  return pump_until([&] { return err_.find(text) != std::string::npos; }, timeout_ms);
}

bool ChildProcess::wait_count(const std::string& text, size_t count, int timeout_ms) {
  return pump_until([&] { return count_of(out_, text) >= count; }, timeout_ms);
}

void ChildProcess::pump_for(int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (ms_left(end) > 0 && !(reaped_ && out_fd_ < 0 && err_fd_ < 0) && pid_ > 0)
    pump(ms_left(end));
}

bool ChildProcess::wait_exit(int timeout_ms) {
  return pump_until([&] { return reaped_ && out_fd_ < 0 && err_fd_ < 0; }, timeout_ms);
}

bool ChildProcess::exited() { return reap(false); }

int ChildProcess::exit_code() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
int ChildProcess::term_signal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

void ChildProcess::signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

int ChildProcess::stop(int timeout_ms) {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    kill(pid_, SIGTERM);
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!reaped_ && ms_left(end) > 0) pump(std::min(20, ms_left(end)));
  }
  return reaped_ ? exit_code() : -1;
}

void ChildProcess::close_out() {
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
}

void ChildProcess::close_err() {
  if (err_fd_ >= 0) close(err_fd_);
  err_fd_ = -1;
}

}  // namespace qtest
