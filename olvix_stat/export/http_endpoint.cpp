// The metrics endpoint on one epoll loop. Each connection has one deadline for its whole
// request cycle (waiting, the request, the reply and its delivery: a client that does not
// read its reply is cut), its next request is read only once the last reply has reached the
// client, and every refusal is one reply followed by a lingering close.
#include "olvix_stat/export/http_endpoint.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "olvix_stat/export/http_request.h"

namespace {

using Clock = std::chrono::steady_clock;
using Body = std::shared_ptr<const std::string>;

const char* const kIndexPage =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>olvix-stat</title></head>\n"
    "<body><h1>olvix-stat</h1>\n"
    "<p>Huge pages of this machine for Prometheus: <a href=\"/metrics\">/metrics</a></p>\n"
    "</body></html>\n";
const char* const kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
const char* const kTextType = "text/plain; charset=utf-8";
constexpr auto kLingerTime = std::chrono::seconds(2);

enum class Phase {
  kRequest,   // waiting for a request head
  kBody,      // discarding its body
  kReply,     // writing the reply
  kDelivery,  // until the client has taken all of it
  kLinger,    // after the last reply: reading to the client's end before closing
};

struct Connection {
  int fd = -1;
  unsigned long long serial = 0;
  Phase phase = Phase::kRequest;
  uint32_t events = 0;  // what epoll watches now
  Clock::time_point cycle_start;
  Clock::time_point deadline;
  Clock::time_point check_at;  // the next look at the send queue, or the end of the linger
  int check_ms = 0;
  std::string in;
  long long arrived_ns = 0;  // when the bytes last read reached the kernel (CLOCK_REALTIME)
  RequestHead head;
  size_t body_left = 0;
  std::string out;
  Body body;
  size_t sent = 0;
  bool peer_done = false;  // the client's end of the stream was read
};

struct SharedReading {
  Body body;
  unsigned long long made_for = 0;  // the connection whose request made it
  long long ended_ns = 0;
  Clock::time_point ended;
  Clock::time_point ends[kBusyReadings];  // the ends of the last readings, oldest next
  int count = 0;
};

struct Server {
  const HttpEndpoint* endpoint = nullptr;
  int epoll_fd = -1;
  std::vector<Connection*> connections;
  int live = 0;
  unsigned long long accepted = 0;
  SharedReading reading;
  Clock::time_point now;
};

long long realtime_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The last reading when it may be shared with this request, else a new one.
Body metrics_body(Server* s, const Connection& c) {
  SharedReading& r = s->reading;
  auto now = Clock::now();
  if (r.body && now - r.ended < std::chrono::milliseconds(kShareMilliseconds)) {
    bool arrived_while_made = c.arrived_ns <= r.ended_ns;
    // Busy: many readings a second, for more than one client (one client asking in a loop
    // gets a reading each time).
    bool busy = r.count >= kBusyReadings && r.made_for != c.serial &&
                now - r.ends[r.count % kBusyReadings] < std::chrono::seconds(1);
    if (arrived_while_made || busy) return r.body;
  }
  r.body = std::make_shared<const std::string>(s->endpoint->metrics());
  r.ended = Clock::now();
  r.ended_ns = realtime_ns();
  r.made_for = c.serial;
  r.ends[r.count++ % kBusyReadings] = r.ended;
  return r.body;
}

const std::string& http_date() {
  static std::string text;
  static time_t made_for = 0;
  time_t t = time(nullptr);
  if (t != made_for) {
    tm g;
    gmtime_r(&t, &g);
    char buf[64];
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &g);
    text = buf;
    made_for = t;
  }
  return text;
}

void watch(Server* s, Connection* c, uint32_t events) {
  if (c->events == events) return;
  epoll_event ev = {};
  ev.events = events;
  ev.data.ptr = c;
  epoll_ctl(s->epoll_fd, EPOLL_CTL_MOD, c->fd, &ev);
  c->events = events;
}

// Closes at once (a cut, or the end of a finished exchange); the object goes at the sweep.
void drop(Server* s, Connection* c) {
  if (c->fd < 0) return;
  epoll_ctl(s->epoll_fd, EPOLL_CTL_DEL, c->fd, nullptr);
  close(c->fd);
  c->fd = -1;
  c->body.reset();
  std::string().swap(c->in);
  std::string().swap(c->out);
  s->live--;
}

void advance(Server* s, Connection* c);

void begin_cycle(Server* s, Connection* c) {
  c->phase = Phase::kRequest;
  c->cycle_start = s->now;
  c->deadline = s->now + std::chrono::seconds(kRequestDeadlineSeconds);
  c->check_ms = 0;
}

// The reply has reached the client once its send queue is empty (all of it acknowledged);
// until then no next request is looked at. A client's next request carries the
// acknowledgement, so its arrival is the time to look again; input from a client that has
// not taken its reply waits for the next look, a little later each time.
void check_delivery(Server* s, Connection* c, bool input_arrived) {
  int queued = 0;
  if (ioctl(c->fd, SIOCOUTQ, &queued) != 0) queued = 0;
  if (queued == 0) {
    begin_cycle(s, c);
    advance(s, c);
    return;
  }
  if (!input_arrived) {
    c->check_ms = c->check_ms ? std::min(c->check_ms * 2, 200) : 5;
    c->check_at = s->now + std::chrono::milliseconds(c->check_ms);
  }
  watch(s, c, input_arrived ? 0u : (uint32_t)EPOLLIN);
}

void after_reply(Server* s, Connection* c) {
  c->out.clear();
  c->body.reset();
  if (c->head.keep_alive && !c->peer_done) {
    c->phase = Phase::kDelivery;
    check_delivery(s, c, false);
    return;
  }
  if (c->peer_done) {
    drop(s, c);
    return;
  }
  // Closing with unread bytes would reset the connection and could lose the reply: send our
  // end, and read the client's to its end for a short while.
  shutdown(c->fd, SHUT_WR);
  c->phase = Phase::kLinger;
  c->check_at = std::min(c->deadline, s->now + kLingerTime);
  watch(s, c, EPOLLIN);
}

void write_reply(Server* s, Connection* c) {
  for (;;) {
    iovec iov[2];
    int n = 0;
    size_t head_left = c->sent < c->out.size() ? c->out.size() - c->sent : 0;
    if (head_left) iov[n++] = {const_cast<char*>(c->out.data() + c->sent), head_left};
    size_t body_at = c->sent > c->out.size() ? c->sent - c->out.size() : 0;
    if (c->body && body_at < c->body->size())
      iov[n++] = {const_cast<char*>(c->body->data() + body_at), c->body->size() - body_at};
    if (n == 0) {
      after_reply(s, c);
      return;
    }
    msghdr m = {};
    m.msg_iov = iov;
    m.msg_iovlen = (size_t)n;
    ssize_t w = sendmsg(c->fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      watch(s, c, EPOLLOUT);
      return;
    }
    if (w <= 0) {
      drop(s, c);
      return;
    }
    c->sent += (size_t)w;
  }
}

void reply(Server* s, Connection* c, int status, Body body, const char* type,
           bool head_only = false) {
  std::string& o = c->out;
  o = "HTTP/1.1 " + std::to_string(status) + " " + status_reason(status) + "\r\n";
  o += "Date: " + http_date() + "\r\n";
  o += std::string("Content-Type: ") + type + "\r\n";
  o += "Content-Length: " + std::to_string(body ? body->size() : 0) + "\r\n";
  if (status == 405) o += "Allow: GET, HEAD\r\n";
  if (!c->head.keep_alive)
    o += "Connection: close\r\n";
  else if (c->head.http10)
    o += "Connection: keep-alive\r\n";
  o += "\r\n";
  c->body = head_only ? nullptr : std::move(body);
  c->sent = 0;
  c->phase = Phase::kReply;
  write_reply(s, c);
}

Body text(const char* t) { return std::make_shared<const std::string>(t); }

const char* refusal_text(int status) {
  switch (status) {
    case 405: return "Method not allowed\n";
    case 411: return "Length required\n";
    case 413:
    case 431: return "Request too large\n";
    case 414: return "URL too long\n";
    case 417: return "Expectation failed\n";
    case 505: return "HTTP version not supported\n";
    default: return "Bad request\n";
  }
}

void answer(Server* s, Connection* c) {
  const RequestHead& h = c->head;
  bool get = h.method == "GET", head = h.method == "HEAD";
  if (!get && !head) {
    c->head.keep_alive = false;  // as for every refusal
    reply(s, c, 405, text(refusal_text(405)), kTextType);
  } else if (h.path == "/metrics") {
    reply(s, c, 200, metrics_body(s, *c), kMetricsType, head);
  } else if (h.path == "/") {
    static const Body index = text(kIndexPage);
    reply(s, c, 200, index, "text/html; charset=utf-8", head);
  } else {
    static const Body not_found = text("Not found\n");
    reply(s, c, 404, not_found, kTextType, head);
  }
}

// Takes what the bytes received so far hold: a request head, its body, the answer.
void advance(Server* s, Connection* c) {
  if (c->phase == Phase::kRequest) {
    if (scan_request_head(c->in, kMaxRequestBytes, kMaxRequestBytes, &c->head) ==
        HeadScan::kNeedMore) {
      if (c->peer_done)
        drop(s, c);
      else
        watch(s, c, EPOLLIN);
      return;
    }
    if (c->head.status) {
      reply(s, c, c->head.status, text(refusal_text(c->head.status)), kTextType);
      return;
    }
    c->in.erase(0, c->head.head_bytes);
    c->body_left = c->head.body_bytes;
    c->phase = Phase::kBody;
    if (c->body_left > c->in.size() && c->head.expect_continue) {
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      if (send(c->fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT) !=
          (ssize_t)(sizeof kContinue - 1)) {
        drop(s, c);
        return;
      }
    }
  }
  if (c->phase == Phase::kBody) {
    size_t take = std::min(c->body_left, c->in.size());
    c->in.erase(0, take);
    c->body_left -= take;
    if (c->body_left > 0) {
      if (c->peer_done)
        drop(s, c);
      else
        watch(s, c, EPOLLIN);
      return;
    }
    answer(s, c);
  }
}

// Reads what is there; the receive timestamp tells when it reached the kernel.
void read_input(Server* s, Connection* c) {
  char buf[16384];
  for (int rounds = 0; rounds < 4; ++rounds) {
    iovec iov = {buf, sizeof buf};
    char control[CMSG_SPACE(sizeof(scm_timestamping))];
    msghdr m = {};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t n = recvmsg(c->fd, &m, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      drop(s, c);
      return;
    }
    if (n == 0) {
      c->peer_done = true;
      break;
    }
    if (c->phase == Phase::kLinger) continue;
    long long arrived = 0;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&m); cm; cm = CMSG_NXTHDR(&m, cm))
      if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_TIMESTAMPING) {
        scm_timestamping ts;
        std::memcpy(&ts, CMSG_DATA(cm), sizeof ts);
        arrived = ts.ts[0].tv_sec * 1000000000LL + ts.ts[0].tv_nsec;
      }
    c->arrived_ns = arrived > 0 ? arrived : realtime_ns();
    c->in.append(buf, (size_t)n);
    if (c->in.size() > 2 * kMaxRequestBytes) break;  // enough to decide on
  }
  if (c->phase == Phase::kLinger) {
    if (c->peer_done) drop(s, c);
    return;
  }
  if (c->peer_done) watch(s, c, 0);  // nothing more to read; an empty stream stays readable
  advance(s, c);
}

// At the cap: the connection that has waited longest for a request it has not completed.
Connection* room_for_one(Server* s) {
  Connection* oldest = nullptr;
  for (Connection* c : s->connections)
    if (c->fd >= 0 && (c->phase == Phase::kRequest || c->phase == Phase::kBody) &&
        (!oldest || c->cycle_start < oldest->cycle_start))
      oldest = c;
  return oldest;
}

void accept_all(Server* s, int listen_fd) {
  for (int i = 0; i < 64; ++i) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (s->live >= kMaxConnections) {
      Connection* victim = room_for_one(s);
      if (!victim) {
        close(fd);
        continue;
      }
      drop(s, victim);
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto* c = new Connection;
    c->fd = fd;
    c->serial = ++s->accepted;
    begin_cycle(s, c);
    epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.ptr = c;
    if (epoll_ctl(s->epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) {
      close(fd);
      delete c;
      continue;
    }
    c->events = EPOLLIN;
    s->connections.push_back(c);
    s->live++;
  }
}

// Cuts what is overdue, looks again at send queues, ends lingers; the next time to wake.
int run_timers(Server* s) {
  Clock::time_point next = s->now + std::chrono::seconds(60);
  for (Connection* c : s->connections) {
    if (c->fd < 0) continue;
    bool timed = c->phase == Phase::kDelivery || c->phase == Phase::kLinger;
    if (c->deadline <= s->now || (c->phase == Phase::kLinger && c->check_at <= s->now)) {
      // A reset: what the client left unread goes at once instead of lingering in the kernel.
      linger abort = {1, 0};
      setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      drop(s, c);
      continue;
    }
    if (c->phase == Phase::kDelivery && c->check_at <= s->now) check_delivery(s, c, false);
    if (c->fd < 0) continue;
    next = std::min(next, c->deadline);
    if (timed) next = std::min(next, c->check_at);
  }
  auto& v = s->connections;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [](Connection* c) {
                           if (c->fd >= 0) return false;
                           delete c;
                           return true;
                         }),
          v.end());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - s->now).count() + 1;
  return (int)std::max<long long>(ms, 0);
}

// The connections and the kernel files kept open need more than the usual soft limit.
void raise_file_limit() {
  rlimit l;
  if (getrlimit(RLIMIT_NOFILE, &l) != 0) return;
  rlim_t want = 4 * (rlim_t)kMaxConnections;
  if (l.rlim_cur >= want) return;
  l.rlim_cur = l.rlim_max == RLIM_INFINITY ? want : std::min(want, l.rlim_max);
  setrlimit(RLIMIT_NOFILE, &l);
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
  // Receive timestamps, which the accepted sockets inherit: they tell which requests arrived
  // while a reading was made. Turned on here, the kernel stamps packets by the first request.
  int stamps = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &stamps, sizeof stamps);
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
  raise_file_limit();
  ListenAddress bound;
  int listen_fd = listen_on(endpoint.address, &bound, error);
  if (listen_fd < 0) return false;
  Server server;
  server.endpoint = &endpoint;
  server.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  int listen_tag = 0, stop_tag = 0;
  epoll_event ev = {};
  ev.events = EPOLLIN;
  ev.data.ptr = &listen_tag;
  bool ok = server.epoll_fd >= 0 && epoll_ctl(server.epoll_fd, EPOLL_CTL_ADD, listen_fd, &ev) == 0;
  if (ok && endpoint.stop_fd >= 0) {
    ev.data.ptr = &stop_tag;
    ok = epoll_ctl(server.epoll_fd, EPOLL_CTL_ADD, endpoint.stop_fd, &ev) == 0;
  }
  if (!ok) {
    *error = "cannot start the HTTP server on " + format_listen_address(bound) + ": " +
             std::strerror(errno);
    if (server.epoll_fd >= 0) close(server.epoll_fd);
    close(listen_fd);
    return false;
  }
  if (endpoint.on_listening) endpoint.on_listening(bound);

  epoll_event events[128];
  bool stop = false;
  server.now = Clock::now();
  while (!stop) {
    int n = epoll_wait(server.epoll_fd, events, 128, run_timers(&server));
    if (n < 0 && errno != EINTR) {
      *error = std::string("epoll_wait: ") + std::strerror(errno);
      ok = false;
      break;
    }
    server.now = Clock::now();
    for (int i = 0; i < n; ++i) {
      void* tag = events[i].data.ptr;
      if (tag == &stop_tag) {
        stop = true;
      } else if (tag == &listen_tag) {
        accept_all(&server, listen_fd);
      } else {
        auto* c = static_cast<Connection*>(tag);
        if (c->fd < 0) continue;  // dropped earlier in this round
        if (events[i].events & (EPOLLERR | EPOLLHUP))
          drop(&server, c);
        else if (c->phase == Phase::kReply)
          write_reply(&server, c);
        else if (c->phase == Phase::kDelivery)
          check_delivery(&server, c, true);
        else
          read_input(&server, c);
      }
    }
  }
  for (Connection* c : server.connections) {
    drop(&server, c);
    delete c;
  }
  close(server.epoll_fd);
  close(listen_fd);
  return ok;
}
