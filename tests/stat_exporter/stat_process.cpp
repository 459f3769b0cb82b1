// Child processes of the exporter tests on the test support's launcher, the olvix-stat
// server's start and a free port.
#include "tests/stat_exporter/stat_process.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/olvix_stat/run_stat.h"

namespace stat_test {

namespace {

qtest::ChildOptions server_options(const std::string& program,
                                   const std::vector<std::string>& args) {
  qtest::ChildOptions options;
  options.argv.push_back(program);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.in = qtest::Stream::kNull;
  options.out = qtest::Stream::kNull;
  options.close_other_fds = true;
  options.term_grace_ms = 2000;
  return options;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args)
    : ChildProcess(server_options(program, args)) {}

const std::string& Child::err() {
  pump(0);
  return ChildProcess::err();
}

namespace {

long status_kb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  return 0;
}

}  // namespace

long Child::rss_kb() const { return status_kb(pid(), "VmRSS:"); }

long Child::peak_rss_kb() const { return status_kb(pid(), "VmHWM:"); }

double process_cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = text.rfind(')');
  if (at == std::string::npos) return 0;
  std::istringstream fields(text.substr(at + 2));
  // After the name: the state (field 3) on to utime and stime (fields 14 and 15).
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) * 1000.0 / (double)sysconf(_SC_CLK_TCK);
}

std::unique_ptr<Child> start_listening(const std::vector<std::string>& extra, int* port,
                                       const std::string& binary) {
  std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto child = std::make_unique<Child>(binary.empty() ? stat_binary() : binary, args);
  *port = 0;
  const std::string head = "olvix-stat: serving http://127.0.0.1:";
  if (child->wait_err("/metrics\n", 10000)) {
    size_t at = child->err().find(head);
    if (at != std::string::npos) *port = std::atoi(child->err().c_str() + at + head.size());
  }
  return child;
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

}  // namespace stat_test
