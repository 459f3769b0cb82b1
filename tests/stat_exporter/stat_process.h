// Long-running child processes of the exporter tests (olvix-stat --listen or --watch,
// Prometheus, node_exporter): started with arguments, standard error collected, stopped by
// pid. One-shot runs use run_stat and run_program of tests/olvix_stat/run_stat.h.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace stat_test {

// Milliseconds from now until end, 0 when it has passed.
int ms_left(std::chrono::steady_clock::time_point end);

// utime + stime of a process from /proc/PID/stat, ms (0 when it cannot be read).
double process_cpu_ms(pid_t pid);

class Child {
 public:
  // Starts program with args; stdout goes to /dev/null, stderr is collected.
  Child(const std::string& program, const std::vector<std::string>& args);
  ~Child();  // SIGTERM, then SIGKILL after two seconds, and reaped
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until stderr holds text; false after timeout_ms or when the process ended.
  bool wait_err(const std::string& text, int timeout_ms);
  const std::string& err();
  // Whether the process has ended (reaped without a signal from the test).
  bool exited();
  // SIGTERM and wait; the exit code, or -1.
  int stop(int timeout_ms = 5000);
  // Resident memory from /proc/PID/status, kB (0 when it cannot be read); its peak so far.
  long rss_kb() const;
  long peak_rss_kb() const;
  // CPU time used so far (utime + stime), ms.
  double cpu_ms() const { return process_cpu_ms(pid_); }

 private:
  void pump(int timeout_ms);
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::string err_;
  bool reaped_ = false;
  int status_ = 0;
};

// Starts `olvix-stat --listen 127.0.0.1:0 extra...` (the built one, or binary) and waits for
// its "serving" line; the port it bound in *port (0 when it did not come up).
std::unique_ptr<Child> start_listening(const std::vector<std::string>& extra, int* port,
                                       const std::string& binary = "");

// A TCP port that was free a moment ago on 127.0.0.1.
int free_port();

}  // namespace stat_test
