// Private Xvfb servers for tests: a free display number chosen by the server itself
// (-displayfd), killed when the test process is done with it.
#pragma once
#include <string>
#include <sys/types.h>

namespace qtest {

struct XvfbServer {
  pid_t pid = -1;
  std::string display;  // ":N", empty while not running
};

// Starts Xvfb with one screen of the given geometry and depth ("1280x1024x24").
// Returns false with a reason in *error when the server does not come up within 10 s.
bool start_xvfb(XvfbServer* out, const char* screen = "1280x1024x24", std::string* error = nullptr);
void stop_xvfb(XvfbServer* server);

// The display of the executable's own server (started by the XVFB test main).
const std::string& test_display();

}  // namespace qtest
