// Private Xvfb servers for tests: a free display number chosen by the server itself
// (-displayfd), killed when the test process is done with it.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace qtest {

struct XvfbServer {
  pid_t pid = -1;
  std::string display;  // ":N", empty while not running
  std::shared_ptr<ChildProcess> process;
};

// Starts Xvfb with one screen of the given geometry and depth ("1280x1024x24").
// Returns false with a reason in *error when the server does not come up within 10 s.
bool start_xvfb(XvfbServer* out, const char* screen = "1280x1024x24", std::string* error = nullptr);

struct XvfbOptions {
  const char* screen = "1280x1024x24";
  std::vector<std::string> extra_args;  // after the usual ones: {"-extension", "MIT-SHM"}
  bool private_ipc = false;  // its own IPC namespace (root only): none of our segments there
};
bool start_xvfb(XvfbServer* out, const XvfbOptions& options, std::string* error = nullptr);
void stop_xvfb(XvfbServer* server);

// The display of the executable's own server (started by the XVFB test main).
const std::string& test_display();

}  // namespace qtest
