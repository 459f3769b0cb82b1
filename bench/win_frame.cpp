// The Windows build's frame figures, run by hand under Wine: a full themed frame (draw_all with
// github-dark, then XSync, which shows the window's bitmap) against a BitBlt-based read and
// write of the whole window (window to a memory bitmap and back), alternately in the same
// rounds. Usage: olvix_frame_win.exe [ROUNDS]  (default 200); the figures go to standard error,
// standard output (the example's report blocks) to NUL.
#include <windows.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/frame_setup.h"
#include "olvix/shell.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The frame's baseline: the window read into a memory bitmap and written back, with BitBlt.
void bitblt_read_write(HWND hwnd, int w, int h) {
  HDC window_dc = GetDC(hwnd);
  HDC mem = CreateCompatibleDC(window_dc);
  HBITMAP bitmap = CreateCompatibleBitmap(window_dc, w, h);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(mem, 0, 0, w, h, window_dc, 0, 0, SRCCOPY);
  BitBlt(window_dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
  GdiFlush();
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(hwnd, window_dc);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  if (!prepare_frame_window("github-dark")) {
    std::fprintf(stderr, "olvix_frame_win: no display\n");
    return 1;
  }
  HWND hwnd = FindWindowW(L"QueltXWin32", nullptr);
  if (!hwnd) {
    std::fprintf(stderr, "olvix_frame_win: the window was not found\n");
    return 1;
  }
  std::vector<double> frame, base;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    draw_all();
    XSync(g_display, False);
    frame.push_back(ms_since(t0));
    t0 = Clock::now();
    bitblt_read_write(hwnd, kLayoutWidth, kLayoutHeight);
    base.push_back(ms_since(t0));
  }
  std::fprintf(stderr,
               "full frame, github-dark: %.2f ms; BitBlt read and write of the window: %.2f ms; "
               "ratio %.2f (medians of %d)\n",
               median(frame), median(base), median(frame) / median(base), rounds);
  return 0;
}
