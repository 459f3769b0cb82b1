// Child processes of the exporter tests: fork and exec, stderr through a pipe read with poll,
// every wait bounded.
#include "tests/stat_exporter/stat_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/olvix_stat/run_stat.h"

namespace stat_test {

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::string& program, const std::vector<std::string>& args, int err_fd) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(err_fd >= 0 ? err_fd : null_fd, 2);
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Appends what fd holds; false at the end of the stream.
bool drain(int fd, std::string* to) {
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      to->append(buf, (size_t)n);
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }
}

}  // namespace

int ms_left(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : (int)left;
}

Child::Child(const std::string& program, const std::vector<std::string>& args) {
  int err[2];
  if (pipe2(err, O_CLOEXEC | O_NONBLOCK) != 0) return;
  pid_ = spawn(program, args, err[1]);
  close(err[1]);
  err_fd_ = err[0];
}

Child::~Child() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGTERM);
    auto end = Clock::now() + std::chrono::seconds(2);
    while (!reaped_ && ms_left(end) > 0) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_)
        reaped_ = true;
      else
        usleep(10000);
    }
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
  }
  if (err_fd_ >= 0) close(err_fd_);
}

void Child::pump(int timeout_ms) {
  if (err_fd_ < 0) return;
  pollfd p = {err_fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) > 0 && !drain(err_fd_, &err_)) {
    close(err_fd_);
    err_fd_ = -1;
  }
}

bool Child::wait_err(const std::string& text, int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (err_.find(text) == std::string::npos) {
    if (err_fd_ < 0 || ms_left(end) == 0) return false;
    pump(ms_left(end));
  }
  return true;
}

const std::string& Child::err() {
  pump(0);
  return err_;
}

bool Child::exited() {
  if (!reaped_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

int Child::stop(int timeout_ms) {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    kill(pid_, SIGTERM);
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!reaped_ && ms_left(end) > 0) {
      pump(20);
      if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    }
    if (!reaped_) return -1;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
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

long Child::rss_kb() const { return status_kb(pid_, "VmRSS:"); }

long Child::peak_rss_kb() const { return status_kb(pid_, "VmHWM:"); }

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
