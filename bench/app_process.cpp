// Process figures of olvix against small X programs started the same way on the same server
// (run under xvfb-run): time from exec to the mapped window (against xclock), resident memory
// after start-up (against xterm), the CPU of olvix and the X server together per pointer
// motion over the themed window (against one XGetImage + XPutImage of that window), and the
// CPU an idle live watch uses, with and without a theme.
// Usage: olvix_proc_bench [ROUNDS [CPU_SECONDS [MOTIONS]]]  (defaults 9, 60 and 600).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

using Child = std::unique_ptr<qtest::ChildProcess>;

// The program with its output on /dev/null; env: one more "NAME=value". Killed with the object.
Child launch(const std::vector<std::string>& args, const char* env = nullptr) {
  qtest::ChildOptions options;
  options.argv = args;
  options.out = options.err = qtest::Stream::kNull;
  if (env) {
    const std::string e = env;
    options.env[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
  }
  return std::make_unique<qtest::ChildProcess>(options);
}

// Waits for the next MapNotify of a top-level window; seconds since `since`, or -1.
double wait_map(Display* d, Clock::time_point since, Window* mapped = nullptr,
                int timeout_ms = 10000) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(d)) {
        if (mapped) *mapped = e.xmap.window;
        return std::chrono::duration<double>(Clock::now() - since).count();
      }
    }
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 50);
  }
  return -1;
}

// Exec to mapped window, in seconds.
double time_to_map(Display* d, const std::vector<std::string>& args, Child* child_out = nullptr,
                   Window* mapped = nullptr, const char* env = nullptr) {
  XSync(d, True);  // drop older notifications
  auto t0 = Clock::now();
  Child child = launch(args, env);
  double t = wait_map(d, t0, mapped);
  if (child_out) *child_out = std::move(child);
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

// The X server's pid, from its lock file (/tmp/.X<N>-lock holds it as text).
pid_t server_pid(Display* d) {
  // app_bench.sh names the server it started; a server started by hand has its lock file.
  if (const char* pid = std::getenv("QUELT_BENCH_XVFB_PID"))
    return static_cast<pid_t>(std::atol(pid));
  const char* name = DisplayString(d);
  const char* colon = std::strrchr(name, ':');
  if (!colon) return -1;
  std::ifstream in("/tmp/.X" + std::to_string(std::atoi(colon + 1)) + "-lock");
  long pid = -1;
  in >> pid;
  return static_cast<pid_t>(pid);
}

// Paces `count` calls of step at `rate` a second; returns the CPU ticks of the processes in
// `pids` over the run and half a second after it.
long paced_cpu(const std::vector<pid_t>& pids, int count, double rate,
               const std::function<void(int)>& step) {
  auto ticks = [&pids] {
    long sum = 0;
    for (pid_t p : pids) sum += cpu_ticks(p);
    return sum;
  };
  const long t0 = ticks();
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_until(start + std::chrono::duration<double>(i / rate));
    step(i);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return ticks() - t0;
}

// CPU of olvix and the server per pointer motion over the graph of a themed window, against
// this process and the server per XGetImage + XPutImage of the same window (olvix stopped
// meanwhile), at 60 a second.
void motion_cpu(Display* d, const std::string& olvix, int motions) {
  const pid_t server = server_pid(d);
  if (server <= 0) {
    std::printf("pointer motion: the X server's pid is unknown\n");
    return;
  }
  const double tick = (double)sysconf(_SC_CLK_TCK);
  double transfer_ms = 0;
  struct Run {
    const char* what;
    const char* env;
    double ms = 0;
  } runs[] = {{"shared memory", nullptr}, {"QUELT_NO_SHM=1", "QUELT_NO_SHM=1"}};
  for (Run& run : runs) {
    Child themed;
    Window w = 0;
    time_to_map(d, {olvix, "--theme", "github-dark"}, &themed, &w, run.env);
    const pid_t pid = themed->pid();
    usleep(3000000);  // past start-up
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
    // Across the graph (920 x 160 at (20, 100)), a different column each time.
    long t = paced_cpu({pid, server}, motions, 60.0, [&](int i) {
      XTestFakeMotionEvent(d, -1, rx + 40 + (i * 37) % 880, ry + 140 + (i * 13) % 80, 0);
      XFlush(d);
    });
    run.ms = t / tick * 1e3 / motions;
    if (!transfer_ms) {
      themed->signal(SIGSTOP);
      XWindowAttributes a;
      XGetWindowAttributes(d, w, &a);
      GC gc = XCreateGC(d, w, 0, nullptr);
      long b = paced_cpu({getpid(), server}, motions, 60.0, [&](int) {
        XImage* img =
            XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
        if (img) {
          XPutImage(d, w, gc, img, 0, 0, 0, 0, (unsigned)a.width, (unsigned)a.height);
          XSync(d, False);
          XDestroyImage(img);
        }
      });
      XFreeGC(d, gc);
      themed->signal(SIGCONT);
      transfer_ms = b / tick * 1e3 / motions;
    }
    themed.reset();
  }
  std::printf(
      "pointer motion, CPU of olvix and the X server: %.2f ms (shared memory), "
      "%.2f ms (QUELT_NO_SHM=1); XGetImage + XPutImage of the window %.2f ms; "
      "ratios %.2f and %.2f (%d motions at 60 a second)\n",
      runs[0].ms, runs[1].ms, transfer_ms, runs[0].ms / transfer_ms, runs[1].ms / transfer_ms,
      motions);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  int cpu_seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  int motions = argc > 3 ? std::atoi(argv[3]) : 600;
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
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{olvix}, std::vector<std::string>{"xterm"}}) {
      Child child;
      time_to_map(d, args, &child);
      usleep(1000000);
      (args[0] == olvix ? r_olvix : r_xterm).push_back((double)rss_kib(child->pid()));
    }
  }
  std::printf(
      "resident after start-up: olvix %.0f KiB, xterm %.0f KiB, ratio %.2f (medians of 3)\n",
      median(r_olvix), median(r_xterm), median(r_olvix) / median(r_xterm));

  if (motions > 0) motion_cpu(d, olvix, motions);

  // CPU of an idle live watch, with and without a theme, side by side.
  if (cpu_seconds > 0) {
    Child plain_run, themed_run;
    time_to_map(d, {olvix}, &plain_run);
    time_to_map(d, {olvix, "--theme", "github-dark"}, &themed_run);
    const pid_t plain = plain_run->pid(), themed = themed_run->pid();
    usleep(3000000);  // past start-up
    long p0 = cpu_ticks(plain), q0 = cpu_ticks(themed);
    auto t0 = Clock::now();
    sleep((unsigned)cpu_seconds);
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    long p1 = cpu_ticks(plain), q1 = cpu_ticks(themed);
    double tick = (double)sysconf(_SC_CLK_TCK);
    std::printf("idle live watch over %.0f s: plain %.3f %% of a core, github-dark %.3f %%\n", wall,
                (p1 - p0) / tick / wall * 100, (q1 - q0) / tick / wall * 100);
  }
  XCloseDisplay(d);
  return 0;
}
