// The real olvix binary as a child process of a test: on the test's X server, with the
// sanitizer options its runs need, its output collected and every wait bounded
// (tests/support/child_process.h).
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace e2e {

using qtest::count_of;

class OlvixRun : public qtest::ChildProcess {
 public:
  OlvixRun() = default;  // not started yet: start() it
  // Starts the binary with `args`; `env` entries are added to (or replace in) the test's
  // environment, an empty value removes the variable. Also sets DISPLAY to the test's server.
  // `in_child` runs in the child just before the exec (a resource limit, say).
  OlvixRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
           const std::function<void()>& in_child = {}) {
    start(args, env, in_child);
  }
  bool start(const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {},
             const std::function<void()>& in_child = {});
};

}  // namespace e2e
