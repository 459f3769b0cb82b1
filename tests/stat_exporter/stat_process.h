// The real olvix-stat binary (and other programs: Prometheus, node_exporter) as child
// processes of a test: started with arguments, standard error collected, stopped by pid.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace stat_test {

std::string stat_binary();

struct Finished {
  int status = -1;  // exit code, or -1 after a signal or a timeout
  std::string out, err;
};

// Runs program with args to its end (killed after timeout_ms); `as_user` runs it as that
// uid and gid (with no supplementary groups) when >= 0.
Finished run_program(const std::string& program, const std::vector<std::string>& args, int timeout_ms = 30000,
                     int as_user = -1);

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
  // Resident memory from /proc/PID/status, kB (0 when it cannot be read).
  long rss_kb() const;

 private:
  void pump(int timeout_ms);
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::string err_;
  bool reaped_ = false;
  int status_ = 0;
};

// Starts `olvix-stat --listen 127.0.0.1:0 extra...` and waits for its "serving" line; the
// port it bound in *port (0 when it did not come up).
std::unique_ptr<Child> start_listening(const std::vector<std::string>& extra, int* port);

// A TCP port that was free a moment ago on 127.0.0.1.
int free_port();

}  // namespace stat_test
