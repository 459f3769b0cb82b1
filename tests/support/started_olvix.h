// The started olvix of the end-to-end tests: controlled kernel files, the test's X client,
// the real binary running on them, and its window once it is on screen and painted with the
// first reading's block out. Built into the end-to-end support library (tests/e2e).
#pragma once
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_common.h"
#include "tests/e2e/kernel_fixture.h"

namespace e2e {

struct StartedOlvix {
  explicit StartedOlvix(Pools pools = Pools::kPresent) : k(pools) {}
  KernelFiles k;
  XClient x;
  OlvixRun run;
  Window w = 0;
};

// Which start-up wait comes first: the painted window, or the first block on standard output.
enum class FirstWait { kWindow, kBlock };

// Starts olvix with `args` on o's kernel files and asserts (fatally, so call it inside
// ASSERT_NO_FATAL_FAILURE) that its window is found and painted and its first block came.
void start_olvix(StartedOlvix* o, const std::vector<std::string>& args = {},
                 FirstWait first = FirstWait::kWindow);

}  // namespace e2e
