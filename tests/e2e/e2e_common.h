// What the end-to-end tests share: where olvix's widgets are in its window, starting olvix
// until its window is on screen and painted, pixel checks on the window and the screenshot,
// and waits on the files olvix writes.
#pragma once
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/olvix_run.h"
#include "tests/e2e/x_client.h"
#include "tests/runtime/png_reader.h"

namespace e2e {

constexpr const char* kTitle = "olvix - vantaset";
constexpr int kStartMs = 10000;    // limit for start-up and for each awaited reaction
constexpr int kTickWaitMs = 4500;  // a tick is due two idle seconds after the last event

struct Point {
  int x, y;
};
constexpr Point kRefresh{200, 577};
constexpr Point kStop{300, 577};
constexpr Point kExample{440, 577};
constexpr Point kSelftest{622, 577};
constexpr Point kEntry{100, 577};
constexpr Point kGraph{500, 180};
constexpr Point kOutside{950, 670};  // window background below the summary

struct Rect {
  int x, y, w, h;
};
constexpr Rect kStatusArea{20, 40, 920, 26};
constexpr Rect kGraphArea{20, 100, 920, 160};
constexpr Rect kTableArea{20, 270, 920, 190};
constexpr Rect kSummaryArea{20, 602, 920, 28};
// Row k of the sample table: its SAMPLE cell.
inline Rect table_cell(int k) { return Rect{22, 292 + 18 * k, 60, 18}; }

// Finds olvix's window and waits until it is viewable and painted (`painted` at the
// Refresh button's face). 0 on failure.
Window wait_for_window(XClient& x, Rgb painted);

// The area of a rectangle as comparable bytes, and the waits until it differs from / equals
// those bytes.
inline std::string area(XClient& x, Window w, Rect r) { return x.area(w, r.x, r.y, r.w, r.h); }
inline bool wait_area_changes(XClient& x, Window w, Rect r, const std::string& before,
                              int timeout_ms) {
  return x.wait_area_changes(w, r.x, r.y, r.w, r.h, before, timeout_ms);
}
inline bool wait_area_equals(XClient& x, Window w, Rect r, const std::string& expected,
                             int timeout_ms) {
  return x.wait_area_equals(w, r.x, r.y, r.w, r.h, expected, timeout_ms);
}
// True when some pixel of the rectangle has the colour.
bool area_has(XClient& x, Window w, Rect r, Rgb colour);
// Pixels of the colour in the window (at its default size) outside the rectangle (its edges
// inside).
int ink_outside(XClient& x, Window w, Rect inside, Rgb colour);

// The screenshot file decoded; false with the reason in *error. A pixel of it.
bool read_screenshot(const std::string& path, rtest::DecodedPng* img, std::string* error);
Rgb png_pixel(const rtest::DecodedPng& img, int x, int y);

// After a close request: olvix ends with status 0 and prints nothing more on standard output
// (past byte `from`) and nothing on standard error.
void expect_quiet_exit(OlvixRun& run, size_t from);

// Checks `done` every 5 ms, timeout_ms / 5 times at most; true once it holds.
bool poll_until(const std::function<bool()>& done, int timeout_ms);

// The lines of a text, and of a file (none when it cannot be read).
std::vector<std::string> split_lines(const std::string& text);
std::vector<std::string> lines_of(const std::string& path);
// Waits until the file has at least `count` lines; the number it has then.
size_t wait_lines(const std::string& path, size_t count, int timeout_ms);
// Waits until the file holds more than `more_than` bytes.
bool wait_size(const std::string& path, size_t more_than, int timeout_ms);

constexpr Rgb kButtonFace{225, 225, 225};  // the "default" style without a theme
constexpr Rgb kTextColour{20, 20, 20};
constexpr Rgb kThpLine{200, 30, 30};
constexpr Rgb kAnonLine{30, 80, 200};

}  // namespace e2e
