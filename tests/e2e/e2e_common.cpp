// Start-up wait, pixel searches, the screenshot's decoding, the quiet-exit check and the
// file waits shared by the end-to-end tests.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_common.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "tests/runtime/runtime_test_util.h"

namespace e2e {

namespace {

// A colour as the 0xRRGGBB words of XClient::area, and the word of pixel `i` there.
uint32_t word_of(Rgb colour) {
  return static_cast<uint32_t>(colour.r << 16 | colour.g << 8 | colour.b);
}
uint32_t word_at(const std::string& bytes, size_t i) {
  uint32_t p = 0;
  std::memcpy(&p, bytes.data() + 4 * i, 4);
  return p;
}

}  // namespace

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
  const std::string bytes = area(x, w, r);
  const uint32_t want = word_of(colour);
  for (size_t i = 0; i < bytes.size() / 4; ++i)
    if (word_at(bytes, i) == want) return true;
  return false;
}

int ink_outside(XClient& x, Window w, Rect inside, Rgb colour) {
  const int width = 960, height = 680;
  const std::string bytes = x.area(w, 0, 0, width, height);
  const uint32_t want = word_of(colour);
  int n = 0;
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      if (px >= inside.x && px < inside.x + inside.w && py >= inside.y && py < inside.y + inside.h)
        continue;
      n += word_at(bytes, static_cast<size_t>(py) * width + px) == want;
    }
  }
  return n;
}

bool read_screenshot(const std::string& path, rtest::DecodedPng* img, std::string* error) {
  const std::string bytes = rtest::read_file(path);
  return rtest::decode_png({bytes.begin(), bytes.end()}, img, error);
}

Rgb png_pixel(const rtest::DecodedPng& img, int x, int y) {
  const std::uint8_t* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
  return Rgb{p[0], p[1], p[2]};
}

void expect_quiet_exit(OlvixRun& run, size_t from) {
  ASSERT_TRUE(run.wait_exit(kStartMs));
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_EQ(run.out().substr(std::min(from, run.out().size())), "");
  EXPECT_EQ(run.err(), "");
}

bool poll_until(const std::function<bool()>& done, int timeout_ms) {
  for (int i = 0; i < timeout_ms / 5; ++i) {
    if (done()) return true;
    usleep(5000);
  }
  return false;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> lines_of(const std::string& path) {
  return split_lines(rtest::read_file(path));
}

size_t wait_lines(const std::string& path, size_t count, int timeout_ms) {
  poll_until([&] { return lines_of(path).size() >= count; }, timeout_ms);
  return lines_of(path).size();
}

bool wait_size(const std::string& path, size_t more_than, int timeout_ms) {
  return poll_until([&] { return rtest::read_file(path).size() > more_than; }, timeout_ms);
}

}  // namespace e2e
