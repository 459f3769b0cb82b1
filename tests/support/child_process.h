// Programs the tests start as child processes: argv, environment changes and the standard
// streams chosen by the caller, output collected through pipes, every wait bounded, the
// process signalled, stopped and always reaped. Needs no X library (olvix-stat's tests use it).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qtest {

// Where one of the child's standard streams goes: the test's own, /dev/null, or a pipe the
// test reads (standard input: a pipe closed at once, so the child reads end of file).
enum class Stream { kInherit, kNull, kPipe };

struct ChildOptions {
  std::vector<std::string> argv;  // argv[0]: a path, or a name looked up in PATH
  // Added to (or replacing in) the test's environment; an empty value removes the variable.
  std::map<std::string, std::string> env;
  Stream in = Stream::kInherit, out = Stream::kPipe, err = Stream::kPipe;
  bool close_other_fds = false;  // none of the test's other descriptors reach the program
  bool die_with_parent = false;  // SIGTERM when the test process ends, even by a crash
  // At the end of the object's life: SIGTERM and this long to end first; 0: SIGKILL at once.
  int term_grace_ms = 0;
  std::function<void()> in_child;  // runs in the child just before the exec
};

class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(const ChildOptions& options) { start(options); }
  ~ChildProcess();  // stops the process if it still runs, and reaps it
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when no process could be started (an exec that fails ends the child with 127).
  bool start(const ChildOptions& options);

  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  // Waits until standard output holds `text` at or after byte `from`; false after timeout_ms
  // or once the process has ended and its output is read.
  bool wait_out(const std::string& text, int timeout_ms, size_t from = 0);
  bool wait_err(const std::string& text, int timeout_ms);
  // Waits until standard output holds at least `count` occurrences of `text`.
  bool wait_count(const std::string& text, size_t count, int timeout_ms);
  // Collects output for `ms` milliseconds (for checks that nothing more arrives).
  void pump_for(int ms);
  // Reads what the pipes hold, waiting at most timeout_ms for the first byte; reaps the
  // process when it has ended.
  void pump(int timeout_ms);
  // Waits until the process has ended and its pipes are read to their end.
  bool wait_exit(int timeout_ms);
  // Whether the process has ended (reaped; without waiting).
  bool exited();
  int status() const { return status_; }  // the raw wait status, once exited
  int exit_code() const;                  // or -1 when a signal ended the process
  int term_signal() const;                // the signal that ended it, or 0

  void signal(int sig);  // nothing once the process is reaped
  // SIGTERM and a wait of timeout_ms for the end; the exit code, or -1.
  int stop(int timeout_ms = 5000);
  // The reader of standard output (error) goes away: what the program writes there fails.
  void close_out();
  void close_err();

 private:
  bool reap(bool block);
  bool pump_until(const std::function<bool()>& done, int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int term_grace_ms_ = 0;
  std::string out_;
  std::string err_;
  bool reaped_ = false;
  int status_ = 0;
};

// Milliseconds from now until end, 0 when it has passed.
int ms_left(std::chrono::steady_clock::time_point end);

// Occurrences of `needle` in `hay`.
size_t count_of(const std::string& hay, const std::string& needle);

}  // namespace qtest
