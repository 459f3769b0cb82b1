// The service thread, its start and its stop: CSV sample rows every interval, the screenshot
// two seconds after start, and the orderly end on SIGINT/SIGTERM. The thread sleeps on the
// wake pipe, which the signal handlers (and the stop) write to, so a stop is seen at once.
#include "quelt/runtime/service.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "quelt/runtime/csv_logger.h"
#include "quelt/runtime/options.h"
#include "quelt/runtime/screenshot.h"
#include "quelt/runtime/wait.h"

int g_quelt_wait[2] = {-1, -1};
volatile std::sig_atomic_t g_quelt_stop = 0;

namespace {

constexpr double kScreenshotAt = 2.0;  // seconds after the thread starts
constexpr int kMaxWaitMs = 2147483647;

// The running service thread (never destroyed while it runs: a joinable std::thread must not
// meet the static destructors), and the main thread's request that it return.
std::thread* g_service = nullptr;
std::atomic<bool> g_return_requested{false};

void wake_thread() {
  if (g_quelt_wait[1] >= 0) {
    const char one = 1;
    ssize_t ignored = write(g_quelt_wait[1], &one, 1);
    (void)ignored;
  }
}

// Only async-signal-safe work: a flag and one byte into the pipe.
void wake_from_signal() {
  int saved = errno;
  g_quelt_stop = 1;
  wake_thread();
  errno = saved;
}

void log_sample() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  if (!g_logger.file) return;  // closed: no row, and no need for the values
  g_logger.log(quelt_log_values(), "sample");
}

// Ends the process without exit functions or static destructors; the log is closed first.
[[noreturn]] void end_process(int status) {
  quelt_close_logger();
  std::_Exit(status);
}

[[noreturn]] void take_screenshot(Display* display, Window window, const std::string& path,
                                  bool quiet) {
  std::string error;
  XLockDisplay(display);
  bool ok = quelt_screenshot_window(display, window, 0, 0, path, error);
  XUnlockDisplay(display);
  if (ok) {
    if (!quiet) std::fprintf(stderr, "%s\n", ("screenshot written to " + path).c_str());
    end_process(0);
  }
  std::fprintf(stderr, "error: %s\n", error.c_str());
  end_process(1);
}

}  // namespace

extern "C" void quelt_on_sigterm(int) { wake_from_signal(); }
extern "C" void quelt_on_sigint(int) { wake_from_signal(); }

void quelt_common_thread(Display* display, Window window) {
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  // The options are complete before the thread starts; copies keep them out of reach of
  // the static destructors that run when the main thread returns.
  const std::string screenshot = g_opts.screenshot;
  const bool logging = !g_opts.logging.empty();
  const double interval = g_opts.interval;
  const bool quiet = g_opts.verbosity < 0;
  const bool want_shot = !screenshot.empty();

  auto seconds_since_start = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
    return (double)ms.count() / 1000.0;
  };

  double next_log = 0.0;
  if (logging) {
    log_sample();
    next_log = interval;
  }
  for (;;) {
    if (g_quelt_stop) end_process(0);
    if (g_return_requested) return;  // the main thread closes the display next
    double t = seconds_since_start();
    if (want_shot && t >= kScreenshotAt) take_screenshot(display, window, screenshot, quiet);
    if (logging && t >= next_log) {
      log_sample();
      next_log += interval;
      if (t >= next_log) next_log = t + interval;  // missed intervals collapse into one row
    }
    double until;
    if (want_shot && logging)
      until = next_log < kScreenshotAt ? next_log : kScreenshotAt;
    else if (want_shot)
      until = kScreenshotAt;
    else
      until = next_log;
    if (until - t <= 0) continue;
    // The remaining wait, measured afresh just before sleeping.
    double remaining = until - std::chrono::duration<double>(clock::now() - start).count();
    if (remaining <= 0) continue;
    int timeout_ms = remaining > 2147483.0 ? kMaxWaitMs : (int)std::floor(remaining * 1000) + 1;
    quelt_wait_readable(g_quelt_wait[0], timeout_ms);
  }
}

void quelt_start_common(Display* display, Window window) {
  if (g_opts.logging.empty() && g_opts.screenshot.empty()) return;
  int fds[2];
  if (quelt_make_pipe(fds) == 0) {
    g_quelt_wait[0] = fds[0];
    g_quelt_wait[1] = fds[1];
  }
  if (!g_opts.logging.empty()) {
    const QueltAppIdentity& app = quelt_app_identity();
    std::string error;
    if (!g_logger.open(g_opts.logging, app.name, app.log_columns, error)) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      std::exit(2);
    }
    std::atexit(quelt_close_logger);
  }
  std::signal(SIGTERM, quelt_on_sigterm);
  std::signal(SIGINT, quelt_on_sigint);
  g_service = new std::thread(quelt_common_thread, display, window);
}

void quelt_stop_common() {
  if (!g_service) return;
  g_return_requested = true;
  wake_thread();
  g_service->join();
  delete g_service;
  g_service = nullptr;
}
