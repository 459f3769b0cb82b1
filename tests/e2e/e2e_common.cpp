// Start-up wait, pixel search and the quiet-exit check shared by the end-to-end tests.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_common.h"

#include <algorithm>
#include <cstring>

namespace e2e {

Window wait_for_window(XClient& x, Rgb painted) {
  Window w = x.find_window(kTitle, kStartMs);
  if (!w) {
    ADD_FAILURE() << "no window titled " << kTitle;
    return 0;
  }
  if (!x.wait_viewable(w, kStartMs)) {
    ADD_FAILURE() << "the window did not become viewable";
    return 0;
  }
  if (!x.wait_pixel(w, kRefresh.x - 40, kRefresh.y - 10, painted, kStartMs)) {
    Rgb p = x.pixel(w, kRefresh.x - 40, kRefresh.y - 10);
    ADD_FAILURE() << "the window was not painted: " << p.r << "," << p.g << "," << p.b;
    return 0;
  }
  return w;
}

bool area_has(XClient& x, Window w, Rect r, Rgb colour) {
  std::string bytes = area(x, w, r);
  unsigned long want = ((unsigned long)colour.r << 16) | ((unsigned long)colour.g << 8) | colour.b;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    unsigned long p = 0;
    std::memcpy(&p, bytes.data() + i, 4);
    if (p == want) return true;
  }
  return false;
}

void expect_quiet_exit(OlvixRun& run, size_t from) {
  ASSERT_TRUE(run.wait_exit(kStartMs));
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_EQ(run.out().substr(std::min(from, run.out().size())), "");
  EXPECT_EQ(run.err(), "");
}

}  // namespace e2e
