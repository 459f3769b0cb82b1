// TmuxSession over the tmux command line: each call is one tmux client, run to its end, on
// the session's own socket and configuration file.
#include "tests/olvix_stat/live/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/olvix_stat/run_stat.h"

namespace {

// Every operation passes its arguments through tmux(), which adds the socket and configuration
// file, and then through run_program(). The constructor has to write that file before its first
// client, because this client starts the server that reads it. wait_for() and settled() only poll
// screen(), every 50 ms. The counter, joined with the process id, gives each session object its
// own socket name, so two sessions in one test process do not share a server.
std::atomic<int> g_sessions{0};

}  // namespace

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
  // quote added and the quoting opened again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> TmuxSession::tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"/usr/bin/tmux", "-L", socket_, "-f", dir_.file("tmux.conf")};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TmuxSession::TmuxSession(int cols, int rows, const std::string& command) {
  socket_ = "olvix-live-" + std::to_string(getpid()) + "-" + std::to_string(g_sessions++);
  qtest::write_file(dir_.file("tmux.conf"),
                    "set -g status off\n"
                    "set -g remain-on-exit on\n"
                    "set -g default-terminal tmux-256color\n"
                    "set -g history-limit 0\n");
  RunResult r = run_program(
      tmux({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), command}));
  // This is the status of the tmux client, not of the command in the pane, which may still fail
  // later.
  started_ = r.status == 0;
}

TmuxSession::~TmuxSession() { run_program(tmux({"kill-server"})); }

std::string TmuxSession::screen(bool attributes) const {
  std::vector<std::string> a = {"capture-pane", "-p"};
  if (attributes) a.push_back("-e");
  return run_program(tmux(a)).out;
}

void TmuxSession::keys(const std::vector<std::string>& keys) const {
  std::vector<std::string> a = {"send-keys"};
  a.insert(a.end(), keys.begin(), keys.end());
  run_program(tmux(a));
}

void TmuxSession::resize(int cols, int rows) const {
  run_program(tmux({"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)}));
}

void TmuxSession::kill_pane() const { run_program(tmux({"kill-pane"})); }

std::string TmuxSession::format(const std::string& f) const {
  std::string out = run_program(tmux({"display-message", "-p", f})).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool TmuxSession::wait_for(const std::function<bool(const std::string&)>& pred, double seconds,
                           std::string* last, bool attributes) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    std::string s = screen(attributes);
    // Stored before the test, so the caller gets the very screen that pred accepted or last
    // refused.
    if (last) *last = s;
    if (pred(s)) return true;
    // The deadline comes after the test, so pred sees at least one screen even with seconds at 0.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string TmuxSession::settled(double quiet, double seconds) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string s = screen();
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string n = screen();
    if (n != s) {
      s = n;
      // Any change starts the quiet period afresh.
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= std::chrono::duration<double>(quiet)) {
      break;
    }
  }
  // When the deadline passes first, this is the latest screen, which may still be changing.
  return s;
}
