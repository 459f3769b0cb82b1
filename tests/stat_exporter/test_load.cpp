// Load on olvix-stat --listen: 50 clients on kept-alive connections, 2,000 scrapes each, all
// at once on 127.0.0.1. No scrape may fail, resident memory must stay within 2 MiB of its
// value after the first 100 scrapes, and the median and 99th percentile latency are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/stat_exporter/http_client.h"
#include "tests/stat_exporter/stat_process.h"
#include "tests/stat_exporter/stat_tree.h"
#include "tests/support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 50;
constexpr int kScrapesEach = 2000;
constexpr int kLimitSeconds = 240;  // the whole run; a slower one fails instead of hanging

TEST(Load, FiftyClientsTwoThousandScrapesEach) {
  qtest::TempDir tree;
  ASSERT_TRUE(stat_test::write_tree(tree.path(), stat_test::TreeValues{}));
  // A sanitizer build holds freed memory back in its quarantine (256 MiB by default), which
  // would show as growth: the server runs without it.
  if (const char* asan = getenv("ASAN_OPTIONS"))
    setenv("ASAN_OPTIONS",
           (std::string(asan) + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(),
           1);
  int port = 0;
  auto server = stat_test::start_listening({"--root", tree.path()}, &port);
  ASSERT_GT(port, 0) << server->err();

  std::atomic<long> done{0}, failed{0};
  std::atomic<long> rss_after_100{0};
  std::vector<std::vector<float>> latency_ms(kClients);
  auto start = Clock::now();
  auto limit = start + std::chrono::seconds(kLimitSeconds);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      stat_test::HttpConnection conn(port);
      latency_ms[c].reserve(kScrapesEach);
      for (int i = 0; i < kScrapesEach && Clock::now() < limit; ++i) {
        auto t0 = Clock::now();
        stat_test::HttpReply r = conn.get("/metrics");
        latency_ms[c].push_back(
            std::chrono::duration<float, std::milli>(Clock::now() - t0).count());
        bool ok =
            r.status == 200 && !r.body.empty() && r.body.back() == '\n' &&
            r.body.find("olvix_hugetlb_pool_pages{size=\"2097152\"} 16\n") != std::string::npos &&
            r.body.find("\nolvix_scrape_duration_seconds ") != std::string::npos;
        if (!ok) {
          failed++;
          if (r.closed) return;  // the rest of this client's scrapes count as not done
        }
        if (++done == 100) rss_after_100 = server->rss_kb();
      }
    });
  for (auto& t : clients) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  long rss_end = server->rss_kb();

  std::vector<float> all;
  for (const auto& l : latency_ms) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  ASSERT_FALSE(all.empty());
  float median = all[all.size() / 2], p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  printf(
      "load: %ld scrapes by %d clients in %.1f s (%.0f/s); latency median %.3f ms, p99 %.3f ms; "
      "RSS after 100 scrapes %ld kB, at the end %ld kB\n",
      done.load(), kClients, seconds, done / seconds, median, p99, rss_after_100.load(), rss_end);

  EXPECT_EQ(done, (long)kClients * kScrapesEach)
      << "not all scrapes were done within " << kLimitSeconds << " s";
  EXPECT_EQ(failed, 0);
  ASSERT_GT(rss_after_100, 0);
  EXPECT_LE(rss_end - rss_after_100, 2048) << "resident memory grew by more than 2 MiB";
  EXPECT_EQ(server->stop(), 0);
}

}  // namespace
