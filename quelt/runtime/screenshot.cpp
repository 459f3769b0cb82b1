// Window capture: up to three read-backs 300 ms apart until some pixel is not black, then
// the RGB buffer goes to the PNG writer.
#include "quelt/runtime/screenshot.h"

#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "quelt/runtime/png.h"

namespace {

constexpr int kAttempts = 3;

// One read-back into `rgb` (0x00RRGGBB pixels assumed); false when XGetImage gave nothing.
bool read_window(Display* display, Window window, int width, int height,
                 std::vector<std::uint8_t>& rgb) {
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return false;
  rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  size_t at = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      rgb[at++] = static_cast<std::uint8_t>(p >> 16);
      rgb[at++] = static_cast<std::uint8_t>(p >> 8);
      rgb[at++] = static_cast<std::uint8_t>(p);
    }
  }
  XDestroyImage(image);
  return true;
}

bool all_zero(const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes)
    if (b) return false;
  return true;
}

}  // namespace

bool quelt_screenshot_window(Display* display, Window window, int width, int height,
                             const std::string& path, std::string& error) {
  XWindowAttributes attrs;
  if (XGetWindowAttributes(display, window, &attrs)) {
    width = attrs.width;
    height = attrs.height;
  }
  // Not a size XGetImage can take (and the buffer could not be sized from it).
  if (width < 1 || height < 1) {
    error = "XGetImage failed";
    return false;
  }
  std::vector<std::uint8_t> rgb;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::microseconds(300000));
    if (!read_window(display, window, width, height, rgb)) {
      error = "XGetImage failed";
      return false;
    }
    if (!all_zero(rgb)) return quelt_write_png_rgb(path, width, height, rgb, error);
  }
  error = "screenshot is solid black after retries";
  return false;
}
