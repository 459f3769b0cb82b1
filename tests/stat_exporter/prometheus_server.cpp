// Starting Prometheus for a test and reading its query API with nlohmann-json.
#include "tests/stat_exporter/prometheus_server.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/stat_exporter/http_client.h"

namespace stat_test {

std::string prometheus_binary() { return PROMETHEUS_BINARY; }

PrometheusServer::PrometheusServer(const std::string& job, int target_port)
    : PrometheusServer(ScrapeConfig{{{job, target_port}}}) {}

PrometheusServer::PrometheusServer(const ScrapeConfig& c) {
  std::string config = "global:\n  scrape_interval: " + std::to_string(c.interval_s) +
                       "s\n  scrape_timeout: " + std::to_string(c.timeout_s) +
                       "s\n  evaluation_interval: 1s\nscrape_configs:\n";
  for (const auto& job : c.jobs)
    config += "  - job_name: " + job.first +
              "\n    static_configs:\n      - targets: ['127.0.0.1:" + std::to_string(job.second) +
              "']\n";
  qtest::write_file(dir_.file("prometheus.yml"), config);
  // A port picked free a moment ago can be taken in between: try a few.
  for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
    port_ = free_port();
    child_ = std::make_unique<Child>(
        prometheus_binary(),
        std::vector<std::string>{"--config.file=" + dir_.file("prometheus.yml"),
                                 "--storage.tsdb.path=" + dir_.file("data"),
                                 "--web.listen-address=127.0.0.1:" + std::to_string(port_),
                                 "--web.console.templates=" + dir_.file("consoles"),
                                 "--web.console.libraries=" + dir_.file("console_libraries"),
                                 "--log.level=warn"});
    for (int i = 0; i < 300 && !ready_; ++i) {
      HttpReply r = parse_reply(raw_exchange(port_, "GET /-/ready HTTP/1.0\r\n\r\n", 2000));
      ready_ = r.status == 200;
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (child_->exited()) break;  // it ended: try another port
    }
  }
}

PrometheusServer::~PrometheusServer() = default;

bool PrometheusServer::query(const std::string& promql, std::vector<PromSample>* out) {
  out->clear();
  HttpReply r = parse_reply(raw_exchange(
      port_, "GET /api/v1/query?query=" + url_encode(promql) + " HTTP/1.0\r\n\r\n", 10000));
  if (r.status != 200) return false;
  nlohmann::json doc = nlohmann::json::parse(r.body, nullptr, false);
  if (doc.is_discarded() || doc.value("status", "") != "success") return false;
  for (const auto& item : doc["data"]["result"]) {
    PromSample s;
    for (const auto& l : item["metric"].items()) s.labels[l.key()] = l.value().get<std::string>();
    s.value = std::strtod(item["value"][1].get<std::string>().c_str(), nullptr);
    out->push_back(s);
  }
  return true;
}

}  // namespace stat_test
