// olvix-stat --listen under the attacks any local user can mount, each for a bounded time on
// 127.0.0.1 and side by side with node_exporter as the reference, while a real Prometheus
// scrapes both every 15 s (10 s timeout): slow request heads, pipelining clients that never
// read, a crowd of kept-alive clients. olvix-stat must be up at every scrape, answer a fresh
// connection within 1 s, use less than half a core and stay within 16 MiB.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "tests/stat_exporter/http_client.h"
#include "tests/stat_exporter/prometheus_server.h"
#include "tests/stat_exporter/stat_process.h"
#include "tests/stat_exporter/stat_tree.h"
#include "tests/support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;
using Stop = std::atomic<bool>;

constexpr int kScrapeInterval = 15, kScrapeTimeout = 10;
// Each attack lasts long enough for two scrapes to start in its first 30 s and end within it.
constexpr int kAttackSeconds = 2 * kScrapeInterval + kScrapeTimeout;
constexpr double kMaxCores = 0.5;
constexpr long kMaxRssKb = 16 * 1024;

// 250 connections sending a request head one byte every 3 s, each reopened as soon as the
// server cuts it (or answers it).
void slow_heads(int port, const Stop& stop) {
  const std::string head = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  struct Slow {
    int fd = -1;
    size_t sent = 0;
  };
  std::vector<Slow> conns(250);
  auto next_byte = Clock::now();
  while (!stop) {
    bool tick = Clock::now() >= next_byte;
    if (tick) next_byte = Clock::now() + std::chrono::seconds(3);
    std::vector<pollfd> fds;
    for (Slow& c : conns) {
      bool fresh = c.fd < 0;  // a new connection starts with its first byte
      if (fresh) {
        c.fd = stat_test::connect_local(port);
        c.sent = 0;
      }
      if (c.fd >= 0 && (tick || fresh)) {
        char b = c.sent < head.size() ? head[c.sent] : 's';
        if (send(c.fd, &b, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) c.sent++;
      }
      fds.push_back({c.fd, POLLIN | POLLRDHUP, 0});
    }
    poll(fds.data(), fds.size(), 100);
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents && conns[i].fd >= 0) {
        close(conns[i].fd);
        conns[i].fd = -1;
      }
  }
  for (Slow& c : conns)
    if (c.fd >= 0) close(c.fd);
}

// 70 connections with a 1 KiB receive buffer, each sending 200 GETs in one go and never
// reading; reopened when cut, or after the server's deadline would have cut them.
void pipelining(int port, const Stop& stop) {
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Pipe {
    int fd = -1;
    Clock::time_point opened;
  };
  std::vector<Pipe> conns(70);
  while (!stop) {
    std::vector<pollfd> fds;
    for (Pipe& c : conns) {
      if (c.fd >= 0 && Clock::now() - c.opened > std::chrono::seconds(12)) {
        close(c.fd);
        c.fd = -1;
      }
      if (c.fd < 0) {
        c.fd = stat_test::connect_local(port, 1024);
        c.opened = Clock::now();
        if (c.fd >= 0) send(c.fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      fds.push_back({c.fd, POLLRDHUP, 0});
    }
    poll(fds.data(), fds.size(), 100);
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents && conns[i].fd >= 0) {
        close(conns[i].fd);
        conns[i].fd = -1;
      }
  }
  for (Pipe& c : conns)
    if (c.fd >= 0) close(c.fd);
}

// 100 clients on kept-alive connections, each scraping once a second.
void keep_alive_crowd(int port, const Stop& stop) {
  std::vector<std::thread> clients;
  for (int i = 0; i < 100; ++i)
    clients.emplace_back([port, &stop] {
      auto conn = std::make_unique<stat_test::HttpConnection>(port);
      while (!stop) {
        if (conn->get("/metrics", 3000).closed)
          conn = std::make_unique<stat_test::HttpConnection>(port);
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    });
  for (auto& t : clients) t.join();
}

struct Target {
  const char* job;
  int port;
  stat_test::Child* process;
};

// What one target went through during one attack.
struct Outcome {
  int probes = 0, failed = 0;
  double slowest_probe_ms = 0;
  double cores = 0;
  long rss_kb = 0;  // the largest seen
  double up_min = -1, up_count = 0, longest_scrape_s = -1;
};

double query_value(stat_test::PrometheusServer& prom, const std::string& promql) {
  std::vector<stat_test::PromSample> s;
  return prom.query(promql, &s) && s.size() == 1 ? s[0].value : -1;
}

// Runs attack against every target at once for kAttackSeconds, probing each with a fresh
// connection every second, and reads what Prometheus stored of the scrapes that started in
// the attack's first 30 s.
std::vector<Outcome> under_attack(const std::function<void(int, const Stop&)>& attack,
                                  const std::vector<Target>& targets,
                                  stat_test::PrometheusServer& prom) {
  std::vector<Outcome> out(targets.size());
  Stop stop{false};
  std::vector<std::thread> threads;
  std::vector<double> cpu_start;
  auto start = Clock::now();
  for (size_t k = 0; k < targets.size(); ++k) {
    cpu_start.push_back(targets[k].process->cpu_ms());
    threads.emplace_back([&, k] { attack(targets[k].port, stop); });
    threads.emplace_back([&, k] {
      while (!stop) {
        auto t0 = Clock::now();
        stat_test::HttpReply r = stat_test::http_request(targets[k].port, "GET", "/metrics", 3000);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        out[k].probes++;
        out[k].slowest_probe_ms = std::max(out[k].slowest_probe_ms, ms);
        if (r.status != 200 || ms > 1000) out[k].failed++;
        std::this_thread::sleep_until(t0 + std::chrono::seconds(1));
      }
    });
  }
  auto end = start + std::chrono::seconds(kAttackSeconds);
  while (Clock::now() < end) {
    for (size_t k = 0; k < targets.size(); ++k)
      out[k].rss_kb = std::max(out[k].rss_kb, targets[k].process->rss_kb());
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  double wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  for (size_t k = 0; k < targets.size(); ++k) {
    out[k].cores = (targets[k].process->cpu_ms() - cpu_start[k]) / wall_ms;
    std::string window = "{job=\"" + std::string(targets[k].job) + "\"}[" +
                         std::to_string(kAttackSeconds - kScrapeTimeout) + "s] offset " +
                         std::to_string(kScrapeTimeout) + "s)";
    out[k].up_min = query_value(prom, "min_over_time(up" + window);
    out[k].up_count = query_value(prom, "count_over_time(up" + window);
    out[k].longest_scrape_s = query_value(prom, "max_over_time(scrape_duration_seconds" + window);
  }
  stop = true;
  for (auto& t : threads) t.join();
  return out;
}

TEST(Attacks, TheEndpointStaysUpForPrometheusUnderEachAttack) {
  ASSERT_TRUE(stat_test::raise_open_file_limit(8192));
  qtest::TempDir tree;
  ASSERT_TRUE(stat_test::write_tree(tree.path(), stat_test::TreeValues{}));
  int stat_port = 0;
  auto stat = stat_test::start_listening({"--root", tree.path()}, &stat_port);
  ASSERT_GT(stat_port, 0) << stat->err();
  int node_port = stat_test::free_port();
  stat_test::Child node(NODE_EXPORTER_BINARY,
                        {"--web.listen-address=127.0.0.1:" + std::to_string(node_port),
                         "--collector.disable-defaults", "--collector.meminfo",
                         "--collector.meminfo_numa", "--collector.vmstat", "--log.level=warn"});
  for (int i = 0;
       i < 100 && stat_test::http_request(node_port, "GET", "/metrics", 1000).status != 200; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  stat_test::ScrapeConfig config;
  config.jobs = {{"olvix", stat_port}, {"node", node_port}};
  config.interval_s = kScrapeInterval;
  config.timeout_s = kScrapeTimeout;
  stat_test::PrometheusServer prom(config);
  ASSERT_TRUE(prom.ready()) << prom.log();
  // Both targets scraped once before the first attack.
  auto first = Clock::now() + std::chrono::seconds(kScrapeInterval + 5);
  while (Clock::now() < first && (query_value(prom, "up{job=\"olvix\"}") != 1 ||
                                  query_value(prom, "up{job=\"node\"}") != 1))
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(query_value(prom, "up{job=\"olvix\"}"), 1);

  const std::vector<Target> targets = {{"olvix", stat_port, stat.get()},
                                       {"node", node_port, &node}};
  const std::vector<std::pair<const char*, std::function<void(int, const Stop&)>>> attacks = {
      {"slow heads", slow_heads},
      {"kept-alive crowd", keep_alive_crowd},
      // Last: node_exporter is still refusing (its in-flight limit) for a while after it.
      {"pipelining without reading", pipelining},
  };
  for (const auto& [name, attack] : attacks) {
    std::vector<Outcome> o = under_attack(attack, targets, prom);
    for (size_t k = 0; k < targets.size(); ++k)
      printf(
          "attack %-27s %-5s: up min %.0f of %.0f scrapes, longest scrape %.3f s; fresh "
          "connections %d, failed %d, slowest %.1f ms; CPU %.3f cores; RSS up to %ld kB\n",
          name, targets[k].job, o[k].up_min, o[k].up_count, o[k].longest_scrape_s, o[k].probes,
          o[k].failed, o[k].slowest_probe_ms, o[k].cores, o[k].rss_kb);
    fflush(stdout);
    const Outcome& olvix = o[0];
    EXPECT_EQ(olvix.up_min, 1) << name;
    EXPECT_GE(olvix.up_count, 2) << name;
    EXPECT_EQ(olvix.failed, 0) << name << ": slowest fresh scrape " << olvix.slowest_probe_ms
                               << " ms";
    EXPECT_GE(olvix.probes, kAttackSeconds - 2) << name;
    EXPECT_LT(olvix.cores, kMaxCores) << name;
    EXPECT_LE(olvix.rss_kb, kMaxRssKb) << name;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_LE(stat->peak_rss_kb(), kMaxRssKb);
  EXPECT_EQ(stat->stop(), 0);
}

}  // namespace
