// The Windows waits of a Quelt program: the event loop's idle wait on the message queue,
// the service thread's polled wait on the wake pipe, the pipe itself, and the sample clock.
#include <gtest/gtest.h>

#include <windows.h>
#include <io.h>

#include "olvix/clock.h"
#include "quelt/runtime/wait.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

HWND message_window() {
  return CreateWindowExW(0, L"STATIC", L"waits", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

void drain() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

}  // namespace

TEST(DisplayWait, TimesOutWithoutInput) {
  drain();
  EXPECT_EQ(quelt_wait_display(nullptr, 100), 0);
}

TEST(DisplayWait, EndsAtOnceForInputAlreadyThere) {
  HWND w = message_window();
  ASSERT_NE(w, nullptr);
  drain();
  PostMessageW(w, WM_USER, 0, 0);
  // A wait that missed the message would only return 0, after a minute.
  EXPECT_GT(quelt_wait_display(nullptr, 60000), 0);
  drain();
  DestroyWindow(w);
}

TEST(DisplayWait, EndsWhenInputArrivesFromAnotherThread) {
  HWND w = message_window();
  ASSERT_NE(w, nullptr);
  drain();
  std::thread later([w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PostMessageW(w, WM_USER, 0, 0);
  });
  EXPECT_GT(quelt_wait_display(nullptr, 60000), 0);
  later.join();
  drain();
  DestroyWindow(w);
}

TEST(PipeWait, ReadableOnlyOnceWrittenAndNeverConsumed) {
  int fds[2] = {-1, -1};
  ASSERT_EQ(quelt_make_pipe(fds), 0);
  ASSERT_GE(fds[0], 0);
  ASSERT_GE(fds[1], 0);
  EXPECT_EQ(quelt_wait_readable(fds[0], 30), 0);
  char one = 1;
  ASSERT_EQ(_write(fds[1], &one, 1), 1);
  EXPECT_EQ(quelt_wait_readable(fds[0], 60000), 1);
  EXPECT_EQ(quelt_wait_readable(fds[0], 60000), 1) << "the byte stays in the pipe";
  char back = 0;
  ASSERT_EQ(_read(fds[0], &back, 1), 1);
  EXPECT_EQ(back, 1);
  EXPECT_EQ(quelt_wait_readable(fds[0], 0), 0);
  _close(fds[0]);
  _close(fds[1]);
}

TEST(PipeWait, WakesWhenAnotherThreadWrites) {
  int fds[2];
  ASSERT_EQ(quelt_make_pipe(fds), 0);
  int writer = fds[1];
  std::thread later([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    char one = 1;
    _write(writer, &one, 1);
  });
  EXPECT_EQ(quelt_wait_readable(fds[0], 60000), 1);
  later.join();
  _close(fds[0]);
  _close(fds[1]);
}

TEST(PipeWait, NegativeDescriptorSleepsForTheTimeout) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(quelt_wait_readable(-1, 120), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(PipeWait, AFileIsReadable) {
  char path[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, path), 0u);
  std::string file = std::string(path) + "quelt_wait_file.txt";
  FILE* f = fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  fclose(f);
  f = fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(quelt_wait_readable(_fileno(f), 60000), 1);
  fclose(f);
  remove(file.c_str());
}

TEST(SampleClock, CountsSecondsForward) {
  double a = now_seconds();
  Sleep(100);
  double b = now_seconds();
  EXPECT_GE(b - a, 0.09);
  EXPECT_LT(b - a, 5.0);
}
