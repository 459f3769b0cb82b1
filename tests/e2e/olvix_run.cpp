// The child process of an end-to-end test: fork and exec of the olvix binary, output
// collected through poll, waits bounded by a deadline on the monotonic clock.
#include "tests/e2e/olvix_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/xvfb.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions, so 0.9 ms left counts as 0 and ends a wait. Past deadlines give 0 too,
// because poll would take a negative timeout as no limit.
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : (int)left.count();
}

}  // namespace

// Matches don't overlap, since the search resumes behind each one: "aa" is found twice in "aaaa",
// at 0 and 2.
size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos;
       at = hay.find(needle, at + needle.size()))
    ++n;
  return n;
}

OlvixRun::OlvixRun(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env,
                   const std::function<void()>& in_child) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // With its own copies of the read ends open, the child could still write without error after
    // close_out() or close_err().
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    setenv("DISPLAY", qtest::test_display().c_str(), 1);
    // Sanitizer builds: the fonts olvix keeps for its whole life are no leak (lsan.supp);
    // the full unwinder finds XLoadQueryFont in stacks through libX11.
    // Added to what the caller (the test script) already asks of the sanitizers.
    auto add_option = [](const char* var, const char* opts) {
      const char* old = getenv(var);
      std::string v = old && *old ? std::string(old) + ":" + opts : std::string(opts);
      setenv(var, v.c_str(), 1);
    };
    add_option("LSAN_OPTIONS", "suppressions=" OLVIX_LSAN_SUPPRESSIONS ":print_suppressions=0");
    add_option("ASAN_OPTIONS", "fast_unwind_on_malloc=0:verify_asan_link_order=0");
    // Applied after the settings above, so a test's entry wins over them: an empty DISPLAY removes
    // the one just set.
    for (const auto& kv : env) {
      if (kv.second.empty())
        unsetenv(kv.first.c_str());
      else
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
    }
    if (in_child) in_child();
    std::vector<char*> argv;
    std::string path = OLVIX_BINARY;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process; exit_code() then gives 127.
    _exit(127);
  }
  // While the parent held a write end, read would never report end of file and pump() would never
  // get to reaping.
  close(out[1]);
  close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
}

OlvixRun::~OlvixRun() {
  // A reaped pid may already belong to another process, so it must not be killed. The waitpid
  // keeps a killed child from staying a zombie.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

void OlvixRun::pump(int timeout_ms) {
  struct pollfd p[2];
  int n = 0;
  if (out_fd_ >= 0) p[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) p[n++] = {err_fd_, POLLIN, 0};
  if (n == 0) {
    // Both pipes closed: the process has ended or is about to, or the test closed them.
    if (!exited_ && pid_ > 0) {
      auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
      // Checks at least once, even with a timeout of 0.
      do {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
          exited_ = true;
          return;
        }
        usleep(1000);
      } while (ms_left(deadline) > 0);
    }
    return;
  }
  if (poll(p, (nfds_t)n, timeout_ms) <= 0) return;
  for (int i = 0; i < n; ++i) {
    // A hangup can come without POLLIN once the pipe is drained; the read below then returns 0 and
    // closes it.
    if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    // Takes at most 4096 bytes per pipe and call; the rest makes the next poll return at once.
    ssize_t got = read(p[i].fd, buf, sizeof buf);
    bool is_out = p[i].fd == out_fd_;
    if (got > 0) {
      (is_out ? out_ : err_).append(buf, (size_t)got);
    } else {
      close(p[i].fd);
      (is_out ? out_fd_ : err_fd_) = -1;
    }
  }
}

// done() is tested before exited_, and pump() sets exited_ only when both pipes are closed, so
// text written just before the exit still counts.
bool OlvixRun::pump_until(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    if (exited_ || ms_left(deadline) == 0) return false;
    pump(ms_left(deadline));
  }
}

bool OlvixRun::wait_out(const std::string& text, int timeout_ms, size_t from) {
  return pump_until(
      [&] { return out_.size() >= from && out_.find(text, from) != std::string::npos; },
      timeout_ms);
}

bool OlvixRun::wait_err(const std::string& text, int timeout_ms) {
  return pump_until([&] { return err_.find(text) != std::string::npos; }, timeout_ms);
}

bool OlvixRun::wait_count(const std::string& text, size_t count, int timeout_ms) {
  return pump_until([&] { return count_of(out_, text) >= count; }, timeout_ms);
}

void OlvixRun::pump_for(int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  // pump() returns at the first output, hence the loop.
  while (ms_left(deadline) > 0) {
    if (exited_) return;
    pump(ms_left(deadline));
  }
}

bool OlvixRun::wait_exit(int timeout_ms) {
  return pump_until([&] { return exited_; }, timeout_ms);
}

// Before the process is reaped status_ is 0, which reads as exit code 0, so check exited() or
// wait_exit() first.
int OlvixRun::exit_code() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
int OlvixRun::term_signal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

void OlvixRun::signal(int sig) {
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

void OlvixRun::close_out() {
  if (out_fd_ >= 0) close(out_fd_);
  // The -1 makes pump() skip this pipe and keeps the destructor from closing the number again.
  out_fd_ = -1;
}

void OlvixRun::close_err() {
  if (err_fd_ >= 0) close(err_fd_);
  err_fd_ = -1;
}

}  // namespace e2e
