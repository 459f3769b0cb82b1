// The main of test executables that draw: a private 24-bit Xvfb for the whole run,
// DISPLAY pointing at it, the server killed at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/xvfb.h"

namespace qtest {
void set_test_display(const std::string& d);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qtest::XvfbServer server;
  std::string error;
  if (!qtest::start_xvfb(&server, "1280x1024x24", &error)) {
    fprintf(stderr, "cannot start Xvfb: %s\n", error.c_str());
    return 1;
  }
  setenv("DISPLAY", server.display.c_str(), 1);
  qtest::set_test_display(server.display);
  int rc = RUN_ALL_TESTS();
  qtest::stop_xvfb(&server);
  return rc;
}
