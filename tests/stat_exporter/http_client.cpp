// The test client: blocking sockets with poll-bounded reads.
#include "tests/stat_exporter/http_client.h"

#include "tests/stat_exporter/stat_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace stat_test {

namespace {

using Clock = std::chrono::steady_clock;

bool send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// Reads what arrives before end; false once the peer closed (or reset) the connection.
bool read_some(int fd, std::string* to, Clock::time_point end) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, ms_left(end)) <= 0) return true;
  char buf[65536];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n > 0) {
    to->append(buf, (size_t)n);
    return true;
  }
  return n < 0 && errno == EINTR;
}

// The end of a chunked body starting at `at`, with the decoded body in *body; 0 while it is
// incomplete.
size_t chunked_end(const std::string& raw, size_t at, std::string* body) {
  body->clear();
  for (;;) {
    size_t line_end = raw.find("\r\n", at);
    if (line_end == std::string::npos) return 0;
    size_t size = std::strtoul(raw.c_str() + at, nullptr, 16);
    at = line_end + 2;
    if (size == 0) return raw.size() >= at + 2 ? at + 2 : 0;  // no trailers from these servers
    if (raw.size() < at + size + 2) return 0;
    body->append(raw, at, size);
    at += size + 2;
  }
}

// The length of a complete reply at the start of raw, or 0 while it is incomplete.
size_t complete_reply(const std::string& raw, bool head_request) {
  size_t end_of_head = raw.find("\r\n\r\n");
  if (end_of_head == std::string::npos) return 0;
  HttpReply r = parse_reply(raw.substr(0, end_of_head + 4), true);
  if (r.headers["transfer-encoding"] == "chunked" && !head_request) {
    std::string body;
    return chunked_end(raw, end_of_head + 4, &body);
  }
  size_t length = 0;
  auto it = r.headers.find("content-length");
  if (it != r.headers.end() && !head_request)
    length = std::strtoul(it->second.c_str(), nullptr, 10);
  size_t total = end_of_head + 4 + length;
  return raw.size() >= total ? total : 0;
}

}  // namespace

int connect_local(int port, int receive_buffer) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

std::string raw_exchange(int port, const std::string& bytes, int timeout_ms) {
  int fd = connect_local(port);
  if (fd < 0) return "";
  std::string got;
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  send_all(fd, bytes);
  while (ms_left(end) > 0 && read_some(fd, &got, end)) {
  }
  close(fd);
  return got;
}

HttpReply parse_reply(const std::string& raw, bool head_request) {
  HttpReply r;
  size_t line_end = raw.find("\r\n");
  if (raw.compare(0, 5, "HTTP/") != 0 || line_end == std::string::npos) return r;
  size_t sp = raw.find(' ');
  r.status = std::atoi(raw.c_str() + sp + 1);
  size_t end_of_head = raw.find("\r\n\r\n");
  if (end_of_head == std::string::npos) return r;
  size_t b = line_end + 2;
  while (b < end_of_head) {
    size_t e = raw.find("\r\n", b);
    std::string line = raw.substr(b, e - b);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      size_t v = line.find_first_not_of(' ', colon + 1);
      r.headers[name] = v == std::string::npos ? "" : line.substr(v);
    }
    b = e + 2;
  }
  if (head_request) return r;
  if (r.headers["transfer-encoding"] == "chunked")
    chunked_end(raw, end_of_head + 4, &r.body);
  else
    r.body = raw.substr(end_of_head + 4);
  return r;
}

HttpReply http_request(int port, const std::string& method, const std::string& path,
                       int timeout_ms) {
  std::string raw = raw_exchange(
      port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
      timeout_ms);
  HttpReply r = parse_reply(raw, method == "HEAD");
  r.closed = true;
  return r;
}

HttpConnection::HttpConnection(int port) : fd_(connect_local(port)) {}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) close(fd_);
}

HttpReply HttpConnection::get(const std::string& path, int timeout_ms,
                              const std::string& extra_headers) {
  HttpReply r;
  if (fd_ < 0 ||
      !send_all(fd_, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "\r\n")) {
    r.closed = true;
    return r;
  }
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t total = 0;
  while ((total = complete_reply(pending_, false)) == 0) {
    if (ms_left(end) == 0 || !read_some(fd_, &pending_, end)) {
      r.closed = true;
      return r;
    }
  }
  r = parse_reply(pending_.substr(0, total));
  pending_.erase(0, total);
  return r;
}

bool raise_open_file_limit(int n) {
  rlimit l;
  if (getrlimit(RLIMIT_NOFILE, &l) != 0) return false;
  if (l.rlim_cur >= (rlim_t)n) return true;
  if (l.rlim_max != RLIM_INFINITY && l.rlim_max < (rlim_t)n) return false;
  l.rlim_cur = (rlim_t)n;
  return setrlimit(RLIMIT_NOFILE, &l) == 0;
}

std::string url_encode(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += (char)c;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace stat_test
