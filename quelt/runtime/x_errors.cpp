// The recording X error handler. It runs inside Xlib, on whichever thread holds the display,
// so the record sits behind a mutex of its own.
#include "quelt/runtime/x_errors.h"

#include <mutex>

namespace {

struct ErrorLog {
  std::mutex mu;
  unsigned long count = 0;
  QueltXError last;
};

ErrorLog& error_log() {
  static ErrorLog log;
  return log;
}

int record_x_error(Display*, XErrorEvent* e) {
  ErrorLog& log = error_log();
  std::lock_guard<std::mutex> lock(log.mu);
  ++log.count;
  log.last.error_code = e->error_code;
  log.last.request_code = e->request_code;
  log.last.minor_code = e->minor_code;
  log.last.serial = e->serial;
  log.last.resource_id = e->resourceid;
  return 0;
}

}  // namespace

void quelt_install_x_error_handler() {
  error_log();  // created before any error can arrive
  XSetErrorHandler(record_x_error);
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
