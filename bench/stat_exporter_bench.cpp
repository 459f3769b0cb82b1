// olvix-stat --listen against prometheus-node-exporter (only its meminfo, meminfo_numa and
// vmstat collectors), both serving this machine's real /proc and /sys on 127.0.0.1: scrape
// latency (kept-alive connections, the two servers scraped in turn), resident memory after
// the run, each server's CPU time (user and system) per timed scrape, and how many huge-page
// series each serves.
//   stat_exporter_bench [SCRAPES] [--as-prometheus] [--binary PATH] [olvix-stat options...]
// --as-prometheus sends the headers Prometheus sends with each scrape (node_exporter then
// compresses its reply); --binary runs another olvix-stat, such as an earlier build.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/stat_exporter/exposition.h"
#include "tests/stat_exporter/http_client.h"
#include "tests/stat_exporter/stat_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// The headers Prometheus 2.42.0+ds (Debian) sends with each scrape of a target, taken from
// a real one (its scrape timeout left at the default, 10 s).
const char kPrometheusHeaders[] =
    "User-Agent: Prometheus/2.42.0+ds\r\n"
    "Accept: application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
    "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1\r\n"
    "Accept-Encoding: gzip\r\n"
    "X-Prometheus-Scrape-Timeout-Seconds: 10\r\n";

struct Figures {
  std::vector<double> ms;
  long rss_kb = 0;
  double cpu_ms = 0;  // per timed scrape
  size_t huge_series = 0, all_series = 0;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, (size_t)(p * (double)v.size()))];
}

// Series about huge pages: node_exporter's HugePages_*, Hugepagesize, Hugetlb, *HugePages,
// *PmdMapped and thp_* names; every olvix_ series but the scrape's own families and the build.
size_t huge_page_series(const std::map<std::string, double>& series) {
  static const std::regex huge("(huge|thp|pmdmapped)", std::regex::icase);
  size_t n = 0;
  for (const auto& s : series) {
    std::string name = s.first.substr(0, s.first.find('{'));
    if (name.rfind("olvix_scrape_", 0) == 0 || name == "olvix_build_info") continue;
    if (name.rfind("olvix_", 0) == 0 || std::regex_search(name, huge)) ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int scrapes = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::vector<std::string> stat_args = {"--listen", "127.0.0.1:0"};
  std::string headers, binary;
  for (int i = 2; i < argc; ++i)
    if (std::string(argv[i]) == "--as-prometheus")
      headers = kPrometheusHeaders;
    else if (std::string(argv[i]) == "--binary" && i + 1 < argc)
      binary = argv[++i];
    else
      stat_args.push_back(argv[i]);

  int node_port = stat_test::free_port();
  stat_test::Child node(
      NODE_EXPORTER_BINARY,
      {"--web.listen-address=127.0.0.1:" + std::to_string(node_port),
       "--collector.disable-defaults", "--collector.meminfo", "--collector.meminfo_numa",
       "--collector.vmstat", "--web.disable-exporter-metrics", "--log.level=warn"});
  int stat_port = 0;
  auto stat = stat_test::start_listening(
      std::vector<std::string>(stat_args.begin() + 2, stat_args.end()), &stat_port, binary);
  if (stat_port == 0) {
    fprintf(stderr, "olvix-stat did not start: %s\n", stat->err().c_str());
    return 1;
  }
  for (int i = 0;
       i < 100 && stat_test::http_request(node_port, "GET", "/metrics", 1000).status != 200; ++i)
    usleep(50000);

  Figures f[2];
  int ports[2] = {stat_port, node_port};
  for (int k = 0; k < 2; ++k) {
    std::string body = stat_test::http_request(ports[k], "GET", "/metrics").body;
    auto series = stat_test::parse_exposition(body);
    f[k].all_series = series.size();
    f[k].huge_series = huge_page_series(series);
  }
  stat_test::HttpConnection conn[2] = {stat_test::HttpConnection(stat_port),
                                       stat_test::HttpConnection(node_port)};
  pid_t pids[2] = {stat->pid(), node.pid()};
  double cpu_start[2] = {0, 0};
  for (int i = 0; i < scrapes + 50; ++i)
    for (int k = 0; k < 2; ++k) {
      if (i == 50) cpu_start[k] = stat_test::process_cpu_ms(pids[k]);
      auto t0 = Clock::now();
      stat_test::HttpReply r = conn[k].get("/metrics", 10000, headers);
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (r.status != 200) {
        fprintf(stderr, "scrape %d of %s failed\n", i, k == 0 ? "olvix-stat" : "node_exporter");
        return 1;
      }
      if (i >= 50) f[k].ms.push_back(ms);  // the first 50 warm both up
    }
  f[0].rss_kb = stat->rss_kb();
  f[1].rss_kb = node.rss_kb();
  for (int k = 0; k < 2; ++k)
    f[k].cpu_ms = (stat_test::process_cpu_ms(pids[k]) - cpu_start[k]) / scrapes;

  const char* names[2] = {"olvix-stat", "node_exporter"};
  printf("%-14s %10s %10s %12s %10s %14s %12s\n", "", "median ms", "p99 ms", "CPU ms/scrape",
         "RSS kB", "huge series", "all series");
  for (int k = 0; k < 2; ++k)
    printf("%-14s %10.3f %10.3f %12.3f %10ld %14zu %12zu\n", names[k], percentile(f[k].ms, 0.5),
           percentile(f[k].ms, 0.99), f[k].cpu_ms, f[k].rss_kb, f[k].huge_series, f[k].all_series);
  printf(
      "ratios olvix-stat / node_exporter: median latency %.2f, RSS %.2f; huge-page series %zu "
      "against %zu\n",
      percentile(f[0].ms, 0.5) / percentile(f[1].ms, 0.5),
      (double)f[0].rss_kb / (double)f[1].rss_kb, f[0].huge_series, f[1].huge_series);
  return 0;
}
