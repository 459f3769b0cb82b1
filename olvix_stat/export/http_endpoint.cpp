// The metrics endpoint on libmicrohttpd, driven from this thread's own poll loop (the
// library's external epoll mode), so that the whole-request deadline can shut a socket down
// between two runs of the library without racing its own closing of that socket.
#include "olvix_stat/export/http_endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "olvix_stat/export/microhttpd_library.h"

namespace {

using Clock = std::chrono::steady_clock;

const MicroHttpd* g_mhd = nullptr;  // set by serve_http before the library runs

const char* const kIndexPage =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>olvix-stat</title></head>\n"
    "<body><h1>olvix-stat</h1>\n"
    "<p>Huge pages of this machine for Prometheus: <a href=\"/metrics\">/metrics</a></p>\n"
    "</body></html>\n";
const char* const kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

// One TCP connection; its deadline runs while a request is still being delivered.
struct Connection {
  int fd = -1;
  bool delivering = true;
  Clock::time_point deadline;
  size_t body_bytes = 0;
};

struct Server {
  const HttpEndpoint* endpoint = nullptr;
  std::set<Connection*> connections;
  int closed_in_run = 0;
};

Clock::time_point next_deadline() {
  return Clock::now() + std::chrono::seconds(kRequestDeadlineSeconds);
}

void on_connection(void* cls, MHD_Connection* mc, void** socket_context,
                   MHD_ConnectionNotificationCode toe) {
  auto* server = static_cast<Server*>(cls);
  if (toe == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* c = new Connection;
    const MHD_ConnectionInfo* info =
        g_mhd->get_connection_info(mc, MHD_CONNECTION_INFO_CONNECTION_FD);
    c->fd = info ? info->connect_fd : -1;
    c->deadline = next_deadline();
    *socket_context = c;
    server->connections.insert(c);
  } else if (toe == MHD_CONNECTION_NOTIFY_CLOSED) {
    auto* c = static_cast<Connection*>(*socket_context);
    server->connections.erase(c);
    server->closed_in_run++;
    delete c;
    *socket_context = nullptr;
  }
}

Connection* connection_of(MHD_Connection* mc) {
  const MHD_ConnectionInfo* info =
      g_mhd->get_connection_info(mc, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Connection*>(info->socket_context) : nullptr;
}

// A finished request: the next one on a kept-alive connection gets its own deadline.
void on_completed(void*, MHD_Connection* mc, void** request_context, MHD_RequestTerminationCode) {
  *request_context = nullptr;
  if (Connection* c = connection_of(mc)) {
    c->delivering = true;
    c->deadline = next_deadline();
    c->body_bytes = 0;
  }
}

MHD_Result reply(MHD_Connection* mc, unsigned status, const std::string& body, const char* type,
                 const char* allow = nullptr) {
  MHD_Response* r = g_mhd->create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                       MHD_RESPMEM_MUST_COPY);
  if (!r) return MHD_NO;
  g_mhd->add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  if (allow) g_mhd->add_response_header(r, MHD_HTTP_HEADER_ALLOW, allow);
  MHD_Result result = g_mhd->queue_response(mc, status, r);
  g_mhd->destroy_response(r);
  return result;
}

MHD_Result reply_text(MHD_Connection* mc, unsigned status, const char* text,
                      const char* allow = nullptr) {
  return reply(mc, status, text, "text/plain; charset=utf-8", allow);
}

bool has_control_byte(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if ((unsigned char)s[i] < 0x20 || s[i] == 0x7f) return true;
  return false;
}

// The request line and headers as received, give or take the spaces around each colon.
struct HeadSize {
  size_t bytes = 0;
};
MHD_Result add_header_size(void* cls, MHD_ValueKind, const char*, size_t key_size, const char*,
                           size_t value_size) {
  static_cast<HeadSize*>(cls)->bytes += key_size + 2 + value_size + 2;
  return MHD_YES;
}

struct QueryCheck {
  bool bad = false;
};
MHD_Result check_argument(void* cls, MHD_ValueKind, const char* key, size_t key_size,
                          const char* value, size_t value_size) {
  auto* q = static_cast<QueryCheck*>(cls);
  if (has_control_byte(key, key_size) || (value && has_control_byte(value, value_size)))
    q->bad = true;
  return MHD_YES;
}

int g_request_marker;  // the request context of a request whose head has been seen

MHD_Result on_request(void* cls, MHD_Connection* mc, const char* url, const char* method,
                      const char* version, const char*, size_t* upload_data_size,
                      void** request_context) {
  auto* server = static_cast<Server*>(cls);
  Connection* c = connection_of(mc);
  bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0;
  bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;

  if (*request_context == nullptr) {
    // The head is complete: refuse what no body can change.
    *request_context = &g_request_marker;
    HeadSize size;
    size.bytes = std::strlen(method) + 1 + std::strlen(url) + 1 + std::strlen(version) + 2 + 2;
    g_mhd->get_connection_values_n(mc, MHD_HEADER_KIND, add_header_size, &size);
    g_mhd->get_connection_values_n(mc, MHD_GET_ARGUMENT_KIND, add_header_size, &size);
    if (size.bytes > kMaxRequestBytes)
      return reply_text(mc, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "Request too large\n");
    if (!get && !head)
      return reply_text(mc, MHD_HTTP_METHOD_NOT_ALLOWED, "Method not allowed\n", "GET, HEAD");
    return MHD_YES;
  }
  if (*upload_data_size > 0) {
    // A body on GET means nothing here; it only counts against the size limit.
    if (c) c->body_bytes += *upload_data_size;
    *upload_data_size = 0;
    if (c && c->body_bytes > kMaxRequestBytes)
      return reply_text(mc, MHD_HTTP_CONTENT_TOO_LARGE, "Request too large\n");
    return MHD_YES;
  }
  if (c) c->delivering = false;

  QueryCheck query;
  g_mhd->get_connection_values_n(mc, MHD_GET_ARGUMENT_KIND, check_argument, &query);
  if (query.bad || has_control_byte(url, std::strlen(url)))
    return reply_text(mc, MHD_HTTP_BAD_REQUEST, "Bad request\n");
  if (std::strcmp(url, "/metrics") == 0) {
    std::string body = server->endpoint->metrics();
    return reply(mc, MHD_HTTP_OK, body, kMetricsType);
  }
  if (std::strcmp(url, "/") == 0)
    return reply(mc, MHD_HTTP_OK, kIndexPage, "text/html; charset=utf-8");
  return reply_text(mc, MHD_HTTP_NOT_FOUND, "Not found\n");
}

void quiet_logger(void*, const char*, va_list) {}

// Shuts down every connection whose request is overdue; the library sees the end of the
// stream on its next run and closes and forgets the connection itself.
void cut_overdue(Server* server, Clock::time_point now) {
  for (Connection* c : server->connections)
    if (c->delivering && c->deadline <= now && c->fd >= 0) {
      shutdown(c->fd, SHUT_RDWR);
      c->fd = -1;
    }
}

int poll_timeout_ms(MHD_Daemon* d, const Server& server, Clock::time_point now) {
  long long ms = -1;
  MHD_UNSIGNED_LONG_LONG library_ms = 0;
  if (g_mhd->get_timeout(d, &library_ms) == MHD_YES) ms = (long long)library_ms;
  for (const Connection* c : server.connections) {
    if (!c->delivering || c->fd < 0) continue;
    long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(c->deadline - now).count() + 1;
    if (left < 0) left = 0;
    if (ms < 0 || left < ms) ms = left;
  }
  if (ms > 60000 || ms < 0) ms = 60000;
  return (int)ms;
}

bool to_sockaddr(const ListenAddress& a, sockaddr_storage* ss, socklen_t* len) {
  std::memset(ss, 0, sizeof(*ss));
  auto* v4 = reinterpret_cast<sockaddr_in*>(ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(ss);
  if (inet_pton(AF_INET, a.host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons((uint16_t)a.port);
    *len = sizeof(*v4);
    return true;
  }
  if (inet_pton(AF_INET6, a.host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons((uint16_t)a.port);
    *len = sizeof(*v6);
    return true;
  }
  return false;
}

int listen_on(const ListenAddress& a, ListenAddress* bound, std::string* error) {
  sockaddr_storage ss;
  socklen_t len = 0;
  if (!to_sockaddr(a, &ss, &len)) {
    *error = "not a numeric address: " + a.host;
    return -1;
  }
  int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::string("cannot create a socket: ") + std::strerror(errno);
    return -1;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (ss.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
  if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, 128) != 0) {
    *error = "cannot listen on " + format_listen_address(a) + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  *bound = a;
  sockaddr_storage got;
  socklen_t got_len = sizeof(got);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&got), &got_len) == 0)
    bound->port = ntohs(got.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&got)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&got)->sin_port);
  return fd;
}

bool parse_port(const std::string& s, int* port) {
  if (s.empty() || s.size() > 5) return false;
  int v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + (ch - '0');
  }
  if (v > 65535) return false;
  *port = v;
  return true;
}

}  // namespace

bool parse_listen_address(const std::string& text, ListenAddress* out, std::string* error) {
  ListenAddress a;
  std::string port;
  if (!text.empty() && text[0] == '[') {
    size_t close_at = text.find(']');
    if (close_at == std::string::npos || close_at + 1 >= text.size() || text[close_at + 1] != ':') {
      *error = "'" + text + "' is not [ADDR]:PORT";
      return false;
    }
    a.host = text.substr(1, close_at - 1);
    port = text.substr(close_at + 2);
  } else {
    size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
      *error = "'" + text + "': write an IPv6 address in brackets, [ADDR]:PORT";
      return false;
    }
    if (colon == std::string::npos) {
      port = text;
    } else {
      a.host = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
  }
  if (a.host == "localhost") a.host = "127.0.0.1";
  if (!parse_port(port, &a.port)) {
    *error = "'" + text + "': the port must be a number from 0 to 65535";
    return false;
  }
  sockaddr_storage ss;
  socklen_t len;
  if (!to_sockaddr(a, &ss, &len)) {
    *error = "'" + text + "': the address must be a numeric IPv4 or IPv6 address";
    return false;
  }
  *out = a;
  return true;
}

std::string format_listen_address(const ListenAddress& a) {
  std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
  return host + ":" + std::to_string(a.port);
}

bool serve_http(const HttpEndpoint& endpoint, std::string* error) {
  g_mhd = load_microhttpd(error);
  if (!g_mhd) return false;
  ListenAddress bound;
  int listen_fd = listen_on(endpoint.address, &bound, error);
  if (listen_fd < 0) return false;

  Server server;
  server.endpoint = &endpoint;
  MHD_Daemon* d = g_mhd->start_daemon(
      MHD_USE_EPOLL, 0, nullptr, nullptr, on_request, &server, MHD_OPTION_LISTEN_SOCKET, listen_fd,
      MHD_OPTION_CONNECTION_LIMIT, (unsigned)kMaxConnections, MHD_OPTION_CONNECTION_TIMEOUT,
      (unsigned)kRequestDeadlineSeconds,
      // Room for the largest request taken plus the reply's head; a larger head is refused
      // by the library itself.
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, (size_t)(2 * kMaxRequestBytes + 4096),
      MHD_OPTION_NOTIFY_CONNECTION, on_connection, &server, MHD_OPTION_NOTIFY_COMPLETED,
      on_completed, &server, MHD_OPTION_EXTERNAL_LOGGER, quiet_logger, nullptr, MHD_OPTION_END);
  if (!d) {
    *error = "cannot start the HTTP server on " + format_listen_address(bound);
    close(listen_fd);
    return false;
  }
  const MHD_DaemonInfo* info = g_mhd->get_daemon_info(d, MHD_DAEMON_INFO_EPOLL_FD);
  int epoll_fd = info ? info->epoll_fd : -1;
  if (endpoint.on_listening) endpoint.on_listening(bound);

  bool ok = true;
  for (;;) {
    pollfd fds[2] = {{epoll_fd, POLLIN, 0}, {endpoint.stop_fd, POLLIN, 0}};
    int n = poll(fds, endpoint.stop_fd >= 0 ? 2 : 1, poll_timeout_ms(d, server, Clock::now()));
    if (n < 0 && errno != EINTR) {
      *error = std::string("poll: ") + std::strerror(errno);
      ok = false;
      break;
    }
    if (endpoint.stop_fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) break;
    // At the connection cap the library stops watching the listening socket, and only takes
    // it back at the start of a run: run again when connections went away in this one.
    for (int runs = 0; runs < 4; ++runs) {
      server.closed_in_run = 0;
      g_mhd->run(d);
      if (server.closed_in_run == 0) break;
    }
    cut_overdue(&server, Clock::now());
  }
  g_mhd->stop_daemon(d);
  close(listen_fd);
  return ok;
}
