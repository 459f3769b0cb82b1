// Starting and stopping private Xvfb servers for tests.
#include "tests/support/xvfb.h"

#include <sched.h>
#include <unistd.h>

namespace qtest {

static std::string& display_slot() {
  static std::string d;
  return d;
}

const std::string& test_display() { return display_slot(); }

bool start_xvfb(XvfbServer* out, const char* screen, std::string* error) {
  XvfbOptions options;
  options.screen = screen;
  return start_xvfb(out, options, error);
}

bool start_xvfb(XvfbServer* out, const XvfbOptions& options, std::string* error) {
  // The server tells its display number on standard output (-displayfd 1).
  ChildOptions child;
  child.argv = {"Xvfb",         "-displayfd", "1",   "-screen", "0",
                options.screen, "-nolisten",  "tcp", "-noreset"};
  child.argv.insert(child.argv.end(), options.extra_args.begin(), options.extra_args.end());
  child.in = Stream::kNull;
  child.err = Stream::kNull;
  child.die_with_parent = true;  // even when the test crashes
  child.term_grace_ms = 5000;
  if (options.private_ipc)
    child.in_child = [] {
      if (unshare(CLONE_NEWIPC) != 0) _exit(126);
    };
  auto process = std::make_shared<ChildProcess>();
  if (!process->start(child)) {
    if (error) *error = "cannot start a process for Xvfb";
    return false;
  }
  if (!process->wait_out("\n", 10000) || process->out().size() < 2) {
    if (error) *error = "Xvfb did not report a display (is the xvfb package installed?)";
    return false;
  }
  out->pid = process->pid();
  out->display = ":" + process->out().substr(0, process->out().find('\n'));
  out->process = process;
  return true;
}

void stop_xvfb(XvfbServer* server) {
  server->process.reset();  // SIGTERM, and reaped
  server->pid = -1;
  server->display.clear();
}

void set_test_display(const std::string& d) { display_slot() = d; }

}  // namespace qtest
