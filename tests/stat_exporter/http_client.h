// A test-side HTTP/1.1 client on plain sockets to 127.0.0.1: whole requests, raw bytes for
// hostile ones, and a kept-alive connection for repeated scrapes.
#pragma once

#include <map>
#include <string>

namespace stat_test {

struct HttpReply {
  int status = 0;  // 0: no status line (connection closed or timed out first)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool closed = false;  // the server closed the connection
};

// Sends bytes on a fresh connection and reads until the server closes it or timeout_ms.
std::string raw_exchange(int port, const std::string& bytes, int timeout_ms);

// Parses a reply as received (status line, headers, body by Content-Length or to the end).
HttpReply parse_reply(const std::string& raw, bool head_request = false);

// One request with "Connection: close".
HttpReply http_request(int port, const std::string& method, const std::string& path,
                       int timeout_ms = 10000);

// A kept-alive connection: get() sends GET path (with extra_headers, each line ending in
// "\r\n") and reads one reply by its Content-Length.
class HttpConnection {
 public:
  explicit HttpConnection(int port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  bool connected() const { return fd_ >= 0; }
  HttpReply get(const std::string& path, int timeout_ms = 10000,
                const std::string& extra_headers = "");

 private:
  int fd_ = -1;
  std::string pending_;
};

// A connected socket to 127.0.0.1:port, -1 on failure; with receive_buffer, that size of
// receive buffer (set before connecting, so that the window follows it).
int connect_local(int port, int receive_buffer = 0);

// Raises this process's soft limit of open files to at least n; false when the hard limit
// is lower.
bool raise_open_file_limit(int n);

// Percent-encodes a query parameter value.
std::string url_encode(const std::string& s);

}  // namespace stat_test
