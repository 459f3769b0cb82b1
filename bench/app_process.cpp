// Process figures of olvix against small X programs started the same way on the same server
// (run under xvfb-run): time from exec to the mapped window (against xclock), resident memory
// after start-up (against xterm), and the CPU an idle live watch uses, with and without a
// theme. Usage: olvix_proc_bench [ROUNDS [CPU_SECONDS]]  (defaults 9 and 60).
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

pid_t launch(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void end(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Waits for the next MapNotify of a top-level window; seconds since `since`, or -1.
double wait_map(Display* d, Clock::time_point since, int timeout_ms = 10000) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(d))
        return std::chrono::duration<double>(Clock::now() - since).count();
    }
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 50);
  }
  return -1;
}

// Exec to mapped window, in seconds.
double time_to_map(Display* d, const std::vector<std::string>& args, pid_t* pid_out = nullptr) {
  XSync(d, True);  // drop older notifications
  auto t0 = Clock::now();
  pid_t pid = launch(args);
  double t = wait_map(d, t0);
  if (pid_out)
    *pid_out = pid;
  else
    end(pid);
  return t;
}

long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// utime + stime in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  size_t close = s.rfind(')');
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  int cpu_seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "olvix_proc_bench: no display (run under xvfb-run)\n");
    return 1;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  const std::string olvix = OLVIX_BINARY;

  // Exec to mapped window, alternating the two programs.
  std::vector<double> t_olvix, t_xclock;
  for (int i = 0; i < rounds; ++i) {
    t_olvix.push_back(time_to_map(d, {olvix}));
    t_xclock.push_back(time_to_map(d, {"xclock"}));
  }
  std::printf("exec to mapped window: olvix %.1f ms, xclock %.1f ms, ratio %.2f (medians of %d)\n",
              median(t_olvix) * 1e3, median(t_xclock) * 1e3, median(t_olvix) / median(t_xclock),
              rounds);

  // Resident memory one second after the window was mapped.
  std::vector<double> r_olvix, r_xterm;
  for (int i = 0; i < 3; ++i) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{olvix},
                                                 std::vector<std::string>{"xterm"}}) {
      pid_t pid;
      time_to_map(d, args, &pid);
      usleep(1000000);
      (args[0] == olvix ? r_olvix : r_xterm).push_back((double)rss_kib(pid));
      end(pid);
    }
  }
  std::printf("resident after start-up: olvix %.0f KiB, xterm %.0f KiB, ratio %.2f (medians of 3)\n",
              median(r_olvix), median(r_xterm), median(r_olvix) / median(r_xterm));

  // CPU of an idle live watch, with and without a theme, side by side.
  if (cpu_seconds > 0) {
    pid_t plain, themed;
    time_to_map(d, {olvix}, &plain);
    time_to_map(d, {olvix, "--theme", "github-dark"}, &themed);
    usleep(3000000);  // past start-up
    long p0 = cpu_ticks(plain), q0 = cpu_ticks(themed);
    auto t0 = Clock::now();
    sleep((unsigned)cpu_seconds);
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    long p1 = cpu_ticks(plain), q1 = cpu_ticks(themed);
    double tick = (double)sysconf(_SC_CLK_TCK);
    std::printf("idle live watch over %.0f s: plain %.3f %% of a core, github-dark %.3f %%\n", wall,
                (p1 - p0) / tick / wall * 100, (q1 - q0) / tick / wall * 100);
    end(plain);
    end(themed);
  }
  XCloseDisplay(d);
  return 0;
}
