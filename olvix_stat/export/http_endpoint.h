// The metrics endpoint: GET and HEAD of /metrics and of a short / page, served on one thread
// by a small HTTP/1.1 server of its own, so that each connection's whole life (its deadline,
// one request at a time, the room it takes at the cap) is decided here.
#pragma once

#include <functional>
#include <string>

// Where the endpoint listens: a numeric IPv4 or IPv6 address and a port.
struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 0;
};

constexpr int kDefaultPort = 9717;
// Above the connections a crowd of slow clients holds at once, so that they are not accepted
// and dropped in a loop; at the cap the oldest connection without a request in progress makes
// room for the new one.
constexpr int kMaxConnections = 512;
// The request head (431, or 414 for the request line alone) and a request body (413).
constexpr size_t kMaxRequestBytes = 8192;
// One request cycle: waiting for the request, receiving it, and the reply reaching the client.
constexpr int kRequestDeadlineSeconds = 10;
// A body made this recently is served again to a request that arrived while it was being
// made, and, while kBusyReadings readings or more were made in the last second, to a request
// of another connection than the one it was made for.
constexpr int kShareMilliseconds = 250;
constexpr int kBusyReadings = 8;

// Parses "[ADDR:]PORT": "9717", "0.0.0.0:9717", "[::1]:9717", "localhost:9717". Without an
// address the endpoint stays on 127.0.0.1. False with a message in *error.
bool parse_listen_address(const std::string& text, ListenAddress* out, std::string* error);

// "127.0.0.1:9717", "[::1]:9717".
std::string format_listen_address(const ListenAddress& address);

struct HttpEndpoint {
  ListenAddress address;
  // The exposition text of one scrape; called for a GET or HEAD of /metrics unless a reading
  // is shared (kShareMilliseconds).
  std::function<std::string()> metrics;
  // Called once the socket listens, with the address actually bound (port 0 picks one).
  std::function<void(const ListenAddress&)> on_listening;
  // Serving ends when this descriptor becomes readable (a signal handler's pipe); -1: never.
  int stop_fd = -1;
};

// Binds, listens and serves until stop_fd is readable. False with a message in *error when
// the socket cannot be bound or the server cannot start.
bool serve_http(const HttpEndpoint& endpoint, std::string* error);
