// Running the real olvix binary from a test: its standard output and error collected
// through pipes, waits that end as soon as the awaited text or exit arrives (with a time
// limit), signals, and the exit status.
#pragma once
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

class OlvixRun {
 public:
  // Starts the binary with `args`; `env` entries are added to (or replace in) the test's
  // environment, an empty value removes the variable. Also sets DISPLAY to the test's server.
  // `in_child` runs in the child just before the exec (a resource limit, say).
  OlvixRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
           const std::function<void()>& in_child = {});
  ~OlvixRun();  // kills the process if it still runs
  OlvixRun(const OlvixRun&) = delete;
  OlvixRun& operator=(const OlvixRun&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  // Waits until standard output holds `text` at or after byte `from`; false after timeout_ms.
  bool wait_out(const std::string& text, int timeout_ms, size_t from = 0);
  // Waits until standard error holds `text`.
  bool wait_err(const std::string& text, int timeout_ms);
  // Waits until standard output holds at least `count` occurrences of `text`.
  bool wait_count(const std::string& text, size_t count, int timeout_ms);
  // Collects output for `ms` milliseconds (for checks that nothing more arrives).
  void pump_for(int ms);
  // Waits for the process to end; false while it still runs after timeout_ms.
  bool wait_exit(int timeout_ms);
  bool exited() const { return exited_; }
  // The raw wait status (valid once exited()).
  int status() const { return status_; }
  // The exit code, or -1 when the process ended by a signal.
  int exit_code() const;
  // The signal that ended the process, or 0.
  int term_signal() const;

  void signal(int sig);
  // The reader of standard output (error) exits: its pipe is closed on this side, and what
  // the program writes there from now on fails.
  void close_out();
  void close_err();

 private:
  // Reads what the pipes hold, waiting at most timeout_ms for the first byte; reaps the
  // process once both pipes are closed.
  void pump(int timeout_ms);
  // Pumps until `done` holds (true), or the process has ended or timeout_ms passed (false).
  bool pump_until(const std::function<bool()>& done, int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  bool exited_ = false;
  int status_ = 0;
};

// Occurrences of `needle` in `hay`.
size_t count_of(const std::string& hay, const std::string& needle);

}  // namespace e2e
