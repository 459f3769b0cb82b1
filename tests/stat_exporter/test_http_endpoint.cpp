// olvix-stat --listen against real sockets: the routes, hostile requests (each answered with
// one 4xx or cut, while other clients keep being served), malformed heads, the connection
// cap, the whole-cycle deadline, half-closed and pipelining clients, shared readings, the
// default address, a port already in use, and SIGTERM.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <tuple>
#include <chrono>
#include <fstream>
#include <thread>

#include "tests/olvix_stat/run_stat.h"
#include "tests/stat_exporter/exposition.h"
#include "tests/stat_exporter/http_client.h"
#include "tests/stat_exporter/stat_process.h"
#include "tests/stat_exporter/stat_tree.h"
#include "olvix_stat/export/http_endpoint.h"
#include "tests/support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;
using stat_test::HttpReply;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

class Endpoint : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stat_test::write_tree(tree_.path(), stat_test::TreeValues{}));
    server_ = stat_test::start_listening({"--root", tree_.path()}, &port_);
    ASSERT_GT(port_, 0) << server_->err();
  }
  qtest::TempDir tree_;
  std::unique_ptr<stat_test::Child> server_;
  int port_ = 0;
};

TEST_F(Endpoint, ServesMetricsHeadAndTheIndexPage) {
  HttpReply get = stat_test::http_request(port_, "GET", "/metrics");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.headers["content-type"], "text/plain; version=0.0.4; charset=utf-8");
  auto series = stat_test::parse_exposition(get.body);
  EXPECT_EQ(stat_test::erase_timings(&series), 3u);
  EXPECT_EQ(series, stat_test::canonical(stat_test::expected_series(stat_test::TreeValues{})));

  HttpReply head = stat_test::http_request(port_, "HEAD", "/metrics");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-type"], "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_GT(std::stoul(head.headers["content-length"]), 1000u);
  EXPECT_EQ(head.body, "");

  HttpReply index = stat_test::http_request(port_, "GET", "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("<a href=\"/metrics\">/metrics</a>"), std::string::npos);
}

TEST_F(Endpoint, EachScrapeReadsTheFilesAfresh) {
  stat_test::TreeValues v;
  v.pages_2m_free = 5;
  ASSERT_TRUE(stat_test::write_tree(tree_.path(), v));
  auto series = stat_test::parse_exposition(stat_test::http_request(port_, "GET", "/metrics").body);
  EXPECT_EQ(series[stat_test::canonical_key("olvix_hugetlb_available_pages{size=\"2097152\"}")], 2);
}

TEST_F(Endpoint, OtherPathsAre404AndOtherMethods405) {
  for (const char* path : {"/metric", "/metrics/", "/index.html", "/favicon.ico"})
    EXPECT_EQ(stat_test::http_request(port_, "GET", path).status, 404) << path;
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
    HttpReply r = stat_test::http_request(port_, method, "/metrics");
    EXPECT_EQ(r.status, 405) << method;
    EXPECT_EQ(r.headers["allow"], "GET, HEAD") << method;
  }
}

// One hostile client: what it sends (and how), the status it must get (0: the server closes
// the connection without a reply), and by when.
struct Hostile {
  const char* what;
  std::string bytes;
  std::vector<int> statuses;  // any of these
  double at_least_s, at_most_s;
  bool dribble = false;  // one byte a second
};

// Every hostile client at once, while a well-behaved one keeps scraping: each gets its clean
// refusal (or is cut), and every normal scrape in between succeeds.
TEST_F(Endpoint, HostileRequestsAreRefusedWhileOthersAreServed) {
  const std::string big(1 << 20, 'a');
  const std::vector<Hostile> cases = {
      {"garbage bytes", std::string("\x00\x01\x02garbage\xff\xfe\r\n\r\n", 16), {0, 400}, 0, 11.5},
      {"a 1 MiB header",
       "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n",
       {431, 0},
       0,
       5},
      {"a header just over 8 KiB",
       "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Big: " + std::string(8200, 'b') +
           "\r\n\r\n",
       {431},
       0,
       5},
      {"POST with a body",
       "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
       {405},
       0,
       5},
      {"a path out of the root",
       "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       {404},
       0,
       5},
      {"an encoded path out of the root",
       "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       {404},
       0,
       5},
      {"a NUL in the query",
       "GET /metrics?x=%00 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       {400},
       0,
       5},
      {"HTTP/0.9", "GET /metrics\r\n", {400}, 0, 5},
      // The HTTP/2 preface is answered with 505 HTTP Version Not Supported.
      {"the HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", {505}, 0, 5},
      {"a request dribbled a byte a second",
       "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(40, 's') + "\r\n\r\n",
       {0},
       9,
       11.5,
       true},
  };
  std::atomic<bool> done{false};
  std::atomic<int> served{0}, failed{0};
  std::thread normal([&] {
    while (!done) {
      HttpReply r = stat_test::http_request(port_, "GET", "/metrics", 5000);
      (r.status == 200 && r.body.find("olvix_scrape_duration_seconds ") != std::string::npos
           ? served
           : failed)++;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::vector<std::string> replies(cases.size());
  std::vector<double> took(cases.size());
  std::vector<std::thread> clients;
  for (size_t i = 0; i < cases.size(); ++i)
    clients.emplace_back([&, i] {
      auto start = Clock::now();
      if (!cases[i].dribble) {
        replies[i] = stat_test::raw_exchange(port_, cases[i].bytes, 15000);
      } else {
        int fd = stat_test::connect_local(port_);
        for (char c : cases[i].bytes) {
          if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
          char b[4096];
          // the server's end of the stream shows as a readable socket
          timeval tv = {1, 0};
          setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
          ssize_t n = recv(fd, b, sizeof b, 0);
          if (n > 0) replies[i].append(b, (size_t)n);
          if (n == 0 || (n < 0 && errno != EAGAIN)) break;
          if (seconds_since(start) > 15) break;
        }
        close(fd);
      }
      took[i] = seconds_since(start);
    });
  for (auto& t : clients) t.join();
  done = true;
  normal.join();
  for (size_t i = 0; i < cases.size(); ++i) {
    int status = stat_test::parse_reply(replies[i]).status;
    EXPECT_TRUE(std::find(cases[i].statuses.begin(), cases[i].statuses.end(), status) !=
                cases[i].statuses.end())
        << cases[i].what << ": status " << status << "\n"
        << replies[i].substr(0, 200);
    EXPECT_GE(took[i], cases[i].at_least_s) << cases[i].what;
    EXPECT_LE(took[i], cases[i].at_most_s) << cases[i].what;
    EXPECT_EQ(replies[i].find("root:"), std::string::npos) << cases[i].what;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_GE(served, 30);  // about ten a second for the ten seconds of the dribble
  EXPECT_EQ(stat_test::http_request(port_, "GET", "/metrics").status, 200);
}

int socket_count(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      char target[256];
      ssize_t len = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (len > 0 && std::string(target, (size_t)len).rfind("socket:", 0) == 0) ++n;
    }
    closedir(d);
  }
  return n;
}

// At the cap a new client is served at once: the connections that never completed a request
// make room, oldest first.
TEST_F(Endpoint, AtTheCapConnectionsWithoutARequestMakeRoom) {
  ASSERT_TRUE(stat_test::raise_open_file_limit(kMaxConnections + 200));
  std::vector<int> idle;
  for (int i = 0; i < kMaxConnections + 60; ++i) idle.push_back(stat_test::connect_local(port_));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_LE(socket_count(server_->pid()), kMaxConnections + 1);  // and the listening socket
  EXPECT_GE(socket_count(server_->pid()), kMaxConnections);
  auto start = Clock::now();
  HttpReply r = stat_test::http_request(port_, "GET", "/metrics", 5000);
  EXPECT_EQ(r.status, 200);
  EXPECT_LE(seconds_since(start), 1.0);
  // The oldest went first: the first connections are closed, the last ones still open.
  char b;
  EXPECT_EQ(recv(idle.front(), &b, 1, MSG_DONTWAIT), 0);
  EXPECT_EQ(recv(idle.back(), &b, 1, MSG_DONTWAIT), -1);
  for (int fd : idle) close(fd);
}

// A connection that stays idle is cut (reset) when its cycle's deadline ends.
TEST_F(Endpoint, IdleConnectionsAreCutByTheDeadline) {
  int fd = stat_test::connect_local(port_);
  auto start = Clock::now();
  char b;
  timeval tv = {15, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ssize_t n = recv(fd, &b, 1, 0);
  EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "not cut: " << strerror(errno);
  EXPECT_GE(seconds_since(start), kRequestDeadlineSeconds - 0.5);
  EXPECT_LE(seconds_since(start), kRequestDeadlineSeconds + 1.5);
  close(fd);
}

// Status lines at the start of a line: a refusal must come once, never after another reply.
int status_lines(const std::string& raw) {
  int n = 0;
  for (size_t at = raw.find("HTTP/1."); at != std::string::npos; at = raw.find("HTTP/1.", at + 1))
    if (at == 0 || raw[at - 1] == '\n') ++n;
  return n;
}

// Each malformed or oversized request gets exactly one well-formed refusal and no metrics,
// and the server then closes the connection (having read what the client sent, so that the
// refusal is not lost to a reset).
TEST_F(Endpoint, EachMalformedRequestGetsOneRefusal) {
  const std::string h = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
  const std::vector<std::tuple<const char*, std::string, int>> cases = {
      {"a body over 8 KiB", h + "Content-Length: 9000\r\n\r\n" + std::string(9000, 'b'), 413},
      {"a body over 8 KiB announced with Expect",
       h + "Content-Length: 9000\r\nExpect: 100-continue\r\n\r\n", 413},
      {"a URL over the limit",
       "GET /" + std::string(kMaxRequestBytes, 'u') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"a raw NUL in the path", std::string("GET /metrics\0x HTTP/1.1\r\nHost: x\r\n\r\n", 36),
       400},
      {"an encoded NUL in the path", "GET /metrics%00 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"a control byte in the path", "GET /metrics%0a HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"HTTP/1.1 without Host", "GET /metrics HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", h + "Host: y\r\n\r\n", 400},
      {"a header line without a name", h + ": z\r\n\r\n", 400},
      {"a header line without a colon", h + "X-Bad\r\n\r\n", 400},
      {"a space before the colon", "GET /metrics HTTP/1.1\r\nHost : x\r\n\r\n", 400},
      {"a folded header line", h + "X-A: 1\r\n  folded\r\n\r\n", 400},
      {"a control byte in a value", h + "X-A: a\x01z\r\n\r\n", 400},
      {"a Content-Length that is no number", h + "Content-Length: 5x\r\n\r\nhello", 400},
      {"a negative Content-Length", h + "Content-Length: -1\r\n\r\n", 400},
      {"two Content-Lengths that differ", h + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       400},
      {"a chunked body", h + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 411},
      {"an unknown expectation", h + "Expect: something\r\n\r\n", 417},
  };
  for (const auto& [what, bytes, status] : cases) {
    auto start = Clock::now();
    std::string raw = stat_test::raw_exchange(port_, bytes, 5000);
    EXPECT_EQ(stat_test::parse_reply(raw).status, status) << what << "\n" << raw.substr(0, 300);
    EXPECT_EQ(status_lines(raw), 1) << what << "\n" << raw.substr(0, 600);
    EXPECT_EQ(raw.find("olvix_"), std::string::npos) << what;
    EXPECT_LE(seconds_since(start), 2.5) << what << ": the server did not close the connection";
  }
  EXPECT_EQ(stat_test::http_request(port_, "GET", "/metrics").status, 200);
}

TEST_F(Endpoint, AbsoluteFormAndAnExpectedBodyAreServed) {
  std::string target = "http://127.0.0.1:" + std::to_string(port_) + "/metrics";
  HttpReply r = stat_test::parse_reply(stat_test::raw_exchange(
      port_, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5000));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\nolvix_scrape_duration_seconds "), std::string::npos);

  // A body within the limit after Expect: the interim 100, then the reply.
  int fd = stat_test::connect_local(port_);
  std::string head =
      "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n";
  ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), (ssize_t)head.size());
  char buf[256];
  timeval tv = {2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), "HTTP/1.1 100 Continue\r\n\r\n");
  close(fd);
}

// A client that sends its request and shuts its side gets the reply, then the end of the
// stream at once: its slot is free again.
TEST_F(Endpoint, AHalfClosedClientIsClosedOnceItsReplyIsSent) {
  int fd = stat_test::connect_local(port_);
  std::string req = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), (ssize_t)req.size());
  shutdown(fd, SHUT_WR);
  auto start = Clock::now();
  std::string raw;
  char buf[65536];
  timeval tv = {5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, (size_t)n);
  EXPECT_LE(seconds_since(start), 1.0) << "the end of the stream came late or not at all";
  HttpReply r = stat_test::parse_reply(raw);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), std::stoul(r.headers["content-length"]));
  close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(socket_count(server_->pid()), 1) << "the listening socket alone";
}

// A client that pipelines requests and never reads gets no second reply before it has taken
// the first, and is cut by the deadline.
TEST_F(Endpoint, APipeliningClientThatDoesNotReadIsCut) {
  int fd = stat_test::connect_local(port_, 1024);
  ASSERT_GE(fd, 0);
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(send(fd, burst.data(), burst.size(), MSG_NOSIGNAL), (ssize_t)burst.size());
  std::this_thread::sleep_for(std::chrono::seconds(kRequestDeadlineSeconds + 1));
  std::string raw;
  char buf[65536];
  timeval tv = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, (size_t)n);
  EXPECT_LE(status_lines(raw), 1);
  EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "not cut: " << strerror(errno);
  close(fd);
}

// Requests that arrive while a reading is made share it (the same bytes, scrape duration
// included), and so do all requests once readings come faster than kBusyReadings a second.
// Apart from each other, each request gets a reading of its own.
TEST_F(Endpoint, RequestsArrivingTogetherShareOneReading) {
  constexpr int kClients = 40;
  std::vector<int> fds;
  for (int i = 0; i < kClients; ++i) fds.push_back(stat_test::connect_local(port_));
  std::string req = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  for (int fd : fds) send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::set<std::string> bodies;
  for (int fd : fds) {
    std::string raw;
    char buf[65536];
    timeval tv = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, (size_t)n);
    HttpReply r = stat_test::parse_reply(raw);
    EXPECT_EQ(r.status, 200);
    bodies.insert(r.body);
    close(fd);
  }
  EXPECT_LE(bodies.size(), (size_t)kBusyReadings + 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::set<std::string> apart;
  for (int i = 0; i < 3; ++i) {
    apart.insert(stat_test::http_request(port_, "GET", "/metrics").body);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(apart.size(), 3u);
}

TEST_F(Endpoint, SigtermEndsItWithStatusZero) {
  EXPECT_EQ(server_->stop(), 0);
  EXPECT_EQ(server_->err(),
            "olvix-stat: serving http://127.0.0.1:" + std::to_string(port_) + "/metrics\n");
}

// The listening sockets of /proc/net/tcp{,6} on port, as "ADDR:PORT" in the kernel's hex.
std::vector<std::string> listening_on(int port, const char* table) {
  std::ifstream in(table);
  std::vector<std::string> out;
  char hex[8];
  snprintf(hex, sizeof hex, ":%04X", port);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string sl, local, remote, state;
    f >> sl >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, hex) == 0)
      out.push_back(local);
  }
  return out;
}

TEST(EndpointAddress, LoopbackUnlessAnotherAddressIsAsked) {
  int port = stat_test::free_port();
  stat_test::Child v4(stat_binary(), {"--listen", std::to_string(port), "--top", "0"});
  ASSERT_TRUE(v4.wait_err("/metrics\n", 10000)) << v4.err();
  EXPECT_EQ(v4.err(),
            "olvix-stat: serving http://127.0.0.1:" + std::to_string(port) + "/metrics\n");
  char want[32];
  snprintf(want, sizeof want, "0100007F:%04X", port);
  EXPECT_EQ(listening_on(port, "/proc/net/tcp"), std::vector<std::string>{want});
  EXPECT_TRUE(listening_on(port, "/proc/net/tcp6").empty());

  stat_test::Child v6(stat_binary(), {"--listen", "[::1]:0", "--top", "0"});
  ASSERT_TRUE(v6.wait_err("/metrics\n", 10000)) << v6.err();
  EXPECT_EQ(v6.err().rfind("olvix-stat: serving http://[::1]:", 0), 0u) << v6.err();
}

TEST(EndpointAddress, APortInUseIsAClearErrorWithStatusOne) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  std::string port = std::to_string(ntohs(a.sin_port));
  RunResult f = run_stat({"--listen", "127.0.0.1:" + port});
  close(fd);
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err, "olvix-stat: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
  EXPECT_EQ(f.out, "");
}

TEST(EndpointAddress, AWrongAddressIsAUsageError) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"70000", "error: --listen '70000': the port must be a number from 0 to 65535\n"},
      {"host.example:80",
       "error: --listen 'host.example:80': the address must be a numeric IPv4 or IPv6 address\n"},
      {"::1:80", "error: --listen '::1:80': write an IPv6 address in brackets, [ADDR]:PORT\n"},
      {"127.0.0.1:", "error: --listen '127.0.0.1:': the port must be a number from 0 to 65535\n"},
  };
  for (const auto& c : cases) {
    RunResult f = run_stat({"--listen", c.first});
    EXPECT_EQ(f.status, 2) << c.first;
    EXPECT_EQ(f.err.substr(0, f.err.find('\n') + 1), c.second) << c.first;
  }
}

}  // namespace
