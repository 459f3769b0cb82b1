// Starting olvix for an end-to-end test and waiting until the user would see it running:
// the window painted and the first reading printed, in the order the test asks.
#include <gtest/gtest.h>

#include "tests/support/started_olvix.h"

namespace e2e {

void start_olvix(StartedOlvix* o, const std::vector<std::string>& args, FirstWait first) {
  ASSERT_TRUE(o->run.start(args, o->k.env()));
  if (first == FirstWait::kBlock) {
    ASSERT_TRUE(o->run.wait_out(block(), kStartMs));
  }
  o->w = wait_for_window(o->x, kButtonFace);
  ASSERT_NE(o->w, 0u);
  if (first == FirstWait::kWindow) {
    ASSERT_TRUE(o->run.wait_out(block(), kStartMs));
  }
}

}  // namespace e2e
