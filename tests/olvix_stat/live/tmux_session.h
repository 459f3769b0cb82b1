// A real terminal for the live view's tests: a detached tmux session of a fixed size on a
// private server (its own socket), read with capture-pane and driven with send-keys; the
// server is killed when the session object goes, however the test ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

class TmuxSession {
 public:
  // Starts `command` (run by sh -c) in a session of cols x rows without a status line. The
  // pane stays after the command ends so that its last screen can be read.
  TmuxSession(int cols, int rows, const std::string& command);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  // The pane's text (capture-pane -p), with the escape sequences of its attributes when asked.
  std::string screen(bool attributes = false) const;
  // send-keys with these arguments (tmux key names such as "Enter", "Up", "C-c", or text).
  void keys(const std::vector<std::string>& keys) const;
  void resize(int cols, int rows) const;
  // Kills the pane: its terminal closes under the program in it.
  void kill_pane() const;
  // display-message -p FORMAT, without the newline.
  std::string format(const std::string& f) const;
  // Polls the screen until pred holds or seconds pass; the last screen in *last.
  bool wait_for(const std::function<bool(const std::string&)>& pred, double seconds,
                std::string* last = nullptr, bool attributes = false) const;
  // The text after the last change of the screen, once it stays the same for `quiet` seconds.
  std::string settled(double quiet = 0.4, double seconds = 10) const;

 private:
  std::vector<std::string> tmux(const std::vector<std::string>& args) const;
  qtest::TempDir dir_;
  std::string socket_;
  bool started_ = false;
};

// The string quoted for sh.
std::string shell_quote(const std::string& s);
