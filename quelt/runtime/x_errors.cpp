// The reporting X error handler. It runs inside Xlib, on whichever thread holds the display,
// so the record and the rate of printed lines sit behind a mutex of their own.
#include "quelt/runtime/x_errors.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

constexpr int kGetImageRequest = 73;  // X_GetImage
constexpr int kLinesPerSecond = 10;

struct ErrorLog {
  std::mutex mu;
  unsigned long count = 0;
  QueltXError last;
  std::chrono::steady_clock::time_point second_start;  // of the current one-second window
  int printed = 0;                                      // lines printed in that window
};

ErrorLog& error_log() {
  static ErrorLog log;
  return log;
}

// The core protocol's error names, by code.
const char* error_name(int code) {
  static const char* const kNames[] = {
      nullptr,      "BadRequest", "BadValue",    "BadWindow",         "BadPixmap",
      "BadAtom",    "BadCursor",  "BadFont",     "BadMatch",          "BadDrawable",
      "BadAccess",  "BadAlloc",   "BadColor",    "BadGC",             "BadIDChoice",
      "BadName",    "BadLength",  "BadImplementation"};
  return code > 0 && code < (int)(sizeof kNames / sizeof kNames[0]) ? kNames[code] : nullptr;
}

// A read-back of a window that is not viewable (or not wholly on the screen) is expected to
// fail: its caller falls back and says so itself.
bool expected(const XErrorEvent& e) {
  return e.error_code == BadMatch && e.request_code == kGetImageRequest;
}

void print_line(const XErrorEvent& e) {
  if (const char* name = error_name(e.error_code))
    std::fprintf(stderr, "error: X error %s, request %d.%d, resource 0x%lx\n", name, e.request_code,
                 e.minor_code, e.resourceid);
  else
    std::fprintf(stderr, "error: X error %d, request %d.%d, resource 0x%lx\n", e.error_code,
                 e.request_code, e.minor_code, e.resourceid);
}

int report_x_error(Display*, XErrorEvent* e) {
  ErrorLog& log = error_log();
  std::lock_guard<std::mutex> lock(log.mu);
  ++log.count;
  log.last.error_code = e->error_code;
  log.last.request_code = e->request_code;
  log.last.minor_code = e->minor_code;
  log.last.serial = e->serial;
  log.last.resource_id = e->resourceid;
  if (expected(*e)) return 0;
  // A burst (every request of a frame drawn to a window that is gone) prints ten lines a
  // second, not thousands.
  const auto now = std::chrono::steady_clock::now();
  if (log.printed == 0 || now - log.second_start >= std::chrono::seconds(1)) {
    log.second_start = now;
    log.printed = 0;
  }
  if (log.printed < kLinesPerSecond) {
    ++log.printed;
    print_line(*e);
  }
  return 0;
}

}  // namespace

void quelt_install_x_error_handler() {
  error_log();  // created before any error can arrive
  XSetErrorHandler(report_x_error);
}

unsigned long quelt_x_error_count() {
  ErrorLog& log = error_log();
  std::lock_guard<std::mutex> lock(log.mu);
  return log.count;
}

QueltXError quelt_x_last_error() {
  ErrorLog& log = error_log();
  std::lock_guard<std::mutex> lock(log.mu);
  return log.last;
}
