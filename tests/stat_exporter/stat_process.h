// Long-running child processes of the exporter tests (olvix-stat --listen or --watch,
// Prometheus, node_exporter): started with arguments, standard error collected, stopped by
// pid. One-shot runs use run_stat and run_program of tests/olvix_stat/run_stat.h.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace stat_test {

using qtest::ms_left;

// utime + stime of a process from /proc/PID/stat, ms (0 when it cannot be read).
double process_cpu_ms(pid_t pid);

// The test support's child process, set up as these tests run their servers.
class Child : public qtest::ChildProcess {
 public:
  // Starts program with args; stdin and stdout on /dev/null, stderr collected, none of the
  // test's other descriptors passed on. At the end: SIGTERM, SIGKILL after two seconds.
  Child(const std::string& program, const std::vector<std::string>& args);
  // What stderr holds by now.
  const std::string& err();
  // Resident memory from /proc/PID/status, kB (0 when it cannot be read); its peak so far.
  long rss_kb() const;
  long peak_rss_kb() const;
  // CPU time used so far (utime + stime), ms.
  double cpu_ms() const { return process_cpu_ms(pid()); }
};

// Starts `olvix-stat --listen 127.0.0.1:0 extra...` (the built one, or binary) and waits for
// its "serving" line; the port it bound in *port (0 when it did not come up).
std::unique_ptr<Child> start_listening(const std::vector<std::string>& extra, int* port,
                                       const std::string& binary = "");

// A TCP port that was free a moment ago on 127.0.0.1.
int free_port();

}  // namespace stat_test
