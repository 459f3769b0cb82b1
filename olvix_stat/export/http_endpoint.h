// The metrics endpoint: GET and HEAD of /metrics and of a short / page, served with
// libmicrohttpd on one thread, with a connection cap, a request size cap and a whole-request
// deadline of its own on top of the library's idle timeout.
#pragma once

#include <functional>
#include <string>

// Where the endpoint listens: a numeric IPv4 or IPv6 address and a port.
struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 0;
};

constexpr int kDefaultPort = 9717;
constexpr int kMaxConnections = 64;
constexpr size_t kMaxRequestBytes = 8192;
constexpr int kRequestDeadlineSeconds = 10;

// Parses "[ADDR:]PORT": "9717", "0.0.0.0:9717", "[::1]:9717", "localhost:9717". Without an
// address the endpoint stays on 127.0.0.1. False with a message in *error.
bool parse_listen_address(const std::string& text, ListenAddress* out, std::string* error);

// "127.0.0.1:9717", "[::1]:9717".
std::string format_listen_address(const ListenAddress& address);

struct HttpEndpoint {
  ListenAddress address;
  // The exposition text of one scrape; called afresh for every GET or HEAD of /metrics.
  std::function<std::string()> metrics;
  // Called once the socket listens, with the address actually bound (port 0 picks one).
  std::function<void(const ListenAddress&)> on_listening;
  // Serving ends when this descriptor becomes readable (a signal handler's pipe); -1: never.
  int stop_fd = -1;
};

// Binds, listens and serves until stop_fd is readable. False with a message in *error when
// libmicrohttpd cannot be loaded, the socket cannot be bound or the server cannot start.
bool serve_http(const HttpEndpoint& endpoint, std::string* error);
