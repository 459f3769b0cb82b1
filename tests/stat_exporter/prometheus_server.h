// A real Prometheus server for a test: the Debian package's binary started on 127.0.0.1 with
// its own configuration and data folder (scrape interval 1 s unless given), queried through
// its HTTP API and stopped by pid with the test.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/stat_exporter/stat_process.h"
#include "tests/support/tempdir.h"

namespace stat_test {

struct PromSample {
  std::map<std::string, std::string> labels;  // __name__ included
  double value = 0;
};

// The jobs Prometheus scrapes (each one target on 127.0.0.1), and how often.
struct ScrapeConfig {
  std::vector<std::pair<std::string, int>> jobs;  // name, port
  int interval_s = 1;
  int timeout_s = 1;
};

class PrometheusServer {
 public:
  // Scrapes job `job` at 127.0.0.1:target_port every second. Check ready() afterwards.
  PrometheusServer(const std::string& job, int target_port);
  explicit PrometheusServer(const ScrapeConfig& config);
  ~PrometheusServer();

  bool ready() const { return ready_; }
  const std::string& log() { return child_->err(); }
  // An instant query; false when the API does not answer with success.
  bool query(const std::string& promql, std::vector<PromSample>* out);

 private:
  qtest::TempDir dir_;
  std::unique_ptr<Child> child_;
  int port_ = 0;
  bool ready_ = false;
};

std::string prometheus_binary();

}  // namespace stat_test
