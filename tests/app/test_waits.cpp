// The POSIX waits of the event loop and the service thread, and the wake pipe the signal
// handlers write to.
#include <gtest/gtest.h>
// X headers after GoogleTest: they define None, Bool and friends as macros.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "quelt/runtime/service.h"
#include "quelt/runtime/wait.h"

namespace {

double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

TEST(WakePipe, HandlerWakesTheWaitAndTheByteStays) {
  int fds[2];
  ASSERT_EQ(quelt_make_pipe(fds), 0);
  EXPECT_TRUE(fcntl(fds[1], F_GETFL) & O_NONBLOCK);  // a full pipe never blocks a handler
  EXPECT_EQ(quelt_wait_readable(fds[0], 20), 0);
  g_quelt_wait[0] = fds[0];
  g_quelt_wait[1] = fds[1];
  g_quelt_stop = 0;
  quelt_on_sigint(SIGINT);
  EXPECT_EQ(g_quelt_stop, 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(quelt_wait_readable(fds[0], 60000), 1);
  EXPECT_EQ(quelt_wait_readable(fds[0], 60000), 1);  // not read: every later wait returns at once
  EXPECT_LT(elapsed_ms(start), 1000);
  // Many more signals than the pipe holds still return at once.
  for (int i = 0; i < 100000; ++i) quelt_on_sigterm(SIGTERM);
  g_quelt_wait[0] = g_quelt_wait[1] = -1;
  g_quelt_stop = 0;
  close(fds[0]);
  close(fds[1]);
}

TEST(WakePipe, NegativeDescriptorJustSleeps) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(quelt_wait_readable(-1, 30), 0);
  EXPECT_GE(elapsed_ms(start), 29);
}

TEST(DisplayWait, TimeoutAndInput) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XSync(d, False);
  EXPECT_EQ(quelt_wait_display(d, 20), 0);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XSelectInput(d, w, StructureNotifyMask);
  XSync(d, False);
  ASSERT_EQ(XQLength(d), 0);
  // Mapped through a second connection: XFlush on `d` itself may already read the event
  // into Xlib's queue, and then the connection has nothing left to wait for.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XMapWindow(other, w);
  XFlush(other);
  EXPECT_GT(quelt_wait_display(d, 5000), 0);  // the MapNotify
  XCloseDisplay(other);
  XCloseDisplay(d);
}

}  // namespace
