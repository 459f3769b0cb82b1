// The main of test executables that need no private X server (and of every test under Wine,
// where the harness provides the display).
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
