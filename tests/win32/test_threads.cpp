// Calls of the Win32 Xlib layer from threads that do not own the windows: none may wait on
// the owner while holding the lock (both would hang), their window changes reach the owner's
// windows, closing the display destroys them, every call waits while another thread holds the
// display lock, and an event queued by one thread wakes another waiting for it.
#include "win32_fixture.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using w32test::Win32Test;

namespace {

using Clock = std::chrono::steady_clock;

// Runs `action` when the scope is not left within `seconds`.
class Deadline {
 public:
  Deadline(int seconds, std::function<void()> action)
      : thread_([this, seconds, action] {
          std::unique_lock<std::mutex> lock(mu_);
          if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; }))
            action();
        }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Ends the whole test program when the scope is not left in time: threads that wait on each
// other for ever cannot be ended one by one.
struct Watchdog : Deadline {
  Watchdog(const char* what, int seconds)
      : Deadline(seconds, [what, seconds] {
          std::fprintf(stderr, "hung for %d s: %s\n", seconds, what);
          std::fflush(stderr);
          TerminateProcess(GetCurrentProcess(), 3);
        }) {}
};

// Wakes a thread waiting in WaitMessage when the scope is not left in time.
struct LateWake : Deadline {
  LateWake(DWORD thread, int seconds)
      : Deadline(seconds, [thread] { PostThreadMessageW(thread, WM_NULL, 0, 0); }) {}
};

class Win32Threads : public Win32Test {
 protected:
  // A window of this (the main) thread.
  Window make_window() {
    const Window w = XCreateSimpleWindow(dpy, 1, 20, 30, 200, 120, 0, 0, 0x102030);
    EXPECT_NE(w, 0u);
    return w;
  }

  // Another thread takes the display lock and, holding it, makes `call` on a window of this
  // thread, while this thread waits for the lock in XPending; XPending then drains the
  // messages, so what the call asked of the window is done when this returns.
  void call_while_owner_waits(const char* what, const std::function<void()>& call) {
    Watchdog dog(what, 20);
    std::mutex mu;
    std::condition_variable cv;
    bool locked = false;
    std::thread other([&] {
      XLockDisplay(dpy);
      {
        std::lock_guard<std::mutex> lock(mu);
        locked = true;
      }
      cv.notify_all();
      Sleep(200);  // this thread is in XPending by now, waiting for the lock
      call();
      XUnlockDisplay(dpy);
    });
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return locked; });
    }
    XPending(dpy);
    other.join();
    XPending(dpy);
  }
};

TEST_F(Win32Threads, WindowCallsFromAnotherThreadHoldingTheLockDoNotHang) {
  const Window w = make_window();
  const HWND hwnd = find_drawable(w)->hwnd;

  call_while_owner_waits("XStoreName", [&] { EXPECT_EQ(XStoreName(dpy, w, "from B"), 1); });
  wchar_t title[32] = {0};
  GetWindowTextW(hwnd, title, 32);
  EXPECT_STREQ(title, L"from B");

  call_while_owner_waits("XMoveWindow", [&] { EXPECT_EQ(XMoveWindow(dpy, w, 70, 80), 1); });
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 70);
  EXPECT_EQ(r.top, 80);

  call_while_owner_waits("XResizeWindow", [&] { EXPECT_EQ(XResizeWindow(dpy, w, 240, 130), 1); });
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 240);
  EXPECT_EQ(client.bottom, 130);
  EXPECT_EQ(find_drawable(w)->width, 240);
  EXPECT_EQ(find_drawable(w)->height, 130);

  call_while_owner_waits("XMapWindow", [&] { EXPECT_EQ(XMapWindow(dpy, w), 1); });
  EXPECT_TRUE(IsWindowVisible(hwnd));
  XWindowAttributes wa;
  ASSERT_EQ(XGetWindowAttributes(dpy, w, &wa), 1);
  EXPECT_EQ(wa.map_state, IsViewable);

  call_while_owner_waits("XRaiseWindow", [&] { EXPECT_EQ(XRaiseWindow(dpy, w), 1); });

  call_while_owner_waits("XDestroyWindow", [&] { EXPECT_EQ(XDestroyWindow(dpy, w), 1); });
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(find_drawable(w)->hwnd, nullptr);
}

TEST_F(Win32Threads, ClosingTheDisplayFromAnotherThreadDestroysTheWindows) {
  const Window a = make_window(), b = make_window();
  const HWND ha = find_drawable(a)->hwnd, hb = find_drawable(b)->hwnd;
  XMapWindow(dpy, a);
  {
    Watchdog dog("XCloseDisplay", 20);
    std::thread other([&] { XCloseDisplay(dpy); });
    other.join();
  }
  EXPECT_EQ(g_display, nullptr);
  // This thread owns the windows: they go once it looks at its messages.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_FALSE(IsWindow(ha));
  EXPECT_FALSE(IsWindow(hb));
  dpy = XOpenDisplay(nullptr);
}

// Every call of the layer waits while another thread holds the display lock, even those that
// only answer a constant or refuse their arguments.
TEST_F(Win32Threads, CallsWaitWhileAnotherThreadHoldsTheLock) {
  struct Call {
    const char* name;
    std::function<void()> run;
  };
  int a = 0, b = 0, c = 0;
  const Call calls[] = {
      {"XInitThreads", [] { XInitThreads(); }},
      {"XQueryExtension", [&] { XQueryExtension(dpy, "XTEST", &a, &b, &c); }},
      {"XFree", [] { XFree(nullptr); }},
      {"XSetWMNormalHints", [&] { XSetWMNormalHints(dpy, 1, nullptr); }},
      {"DefaultScreen", [&] { DefaultScreen(dpy); }},
      {"RootWindow", [&] { RootWindow(dpy, 0); }},
      {"BlackPixel", [&] { BlackPixel(dpy, 0); }},
      {"WhitePixel", [&] { WhitePixel(dpy, 0); }},
      {"DefaultDepth", [&] { DefaultDepth(dpy, 0); }},
      {"DefaultVisual", [&] { DefaultVisual(dpy, 0); }},
      {"DefaultGC", [&] { DefaultGC(dpy, 0); }},
      {"DefaultColormap", [&] { DefaultColormap(dpy, 0); }},
      {"DisplayWidth", [&] { DisplayWidth(dpy, 0); }},
      {"DisplayHeight", [&] { DisplayHeight(dpy, 0); }},
      {"XDrawString", [&] { XDrawString(dpy, 1, nullptr, 0, 0, nullptr, 0); }},
      {"XDrawLines", [&] { XDrawLines(dpy, 1, nullptr, nullptr, 0, CoordModeOrigin); }},
      {"XFillPolygon",
       [&] { XFillPolygon(dpy, 1, nullptr, nullptr, 0, Complex, CoordModeOrigin); }},
      {"XLookupString", [] { XLookupString(nullptr, nullptr, 0, nullptr, nullptr); }},
      {"XLookupKeysym", [] { XLookupKeysym(nullptr, 0); }},
  };
  const size_t n = sizeof calls / sizeof calls[0];
  std::mutex mu;
  std::vector<bool> done(n, false);
  Watchdog dog("calls waiting for the display lock", 30);
  XLockDisplay(dpy);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      calls[i].run();
      std::lock_guard<std::mutex> lock(mu);
      done[i] = true;
    });
  Sleep(300);
  {
    std::lock_guard<std::mutex> lock(mu);
    for (size_t i = 0; i < n; ++i) EXPECT_FALSE(done[i]) << calls[i].name << " did not wait";
  }
  XUnlockDisplay(dpy);
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < n; ++i) EXPECT_TRUE(done[i]) << calls[i].name;
}

// An event another thread queues ends the wait of XNextEvent, XPeekEvent and XWindowEvent
// at once, not only when some message happens to arrive.
TEST_F(Win32Threads, EventsQueuedByAnotherThreadWakeTheWaiter) {
  const Window w = make_window(), other_window = make_window();
  XSelectInput(dpy, w, ExposureMask);
  XSync(dpy, True);
  struct Case {
    const char* name;
    bool other_queued;  // an event of another window waits in the queue, to be passed over
    std::function<void(XEvent*)> wait;
  };
  const Case cases[] = {
      {"XNextEvent", false, [&](XEvent* e) { XNextEvent(dpy, e); }},
      {"XPeekEvent", false, [&](XEvent* e) { XPeekEvent(dpy, e); }},
      {"XWindowEvent", true, [&](XEvent* e) { XWindowEvent(dpy, w, ExposureMask, e); }},
  };
  for (const Case& k : cases) {
    XSync(dpy, True);
    if (k.other_queued) XClearArea(dpy, other_window, 0, 0, 1, 1, True);
    Watchdog dog(k.name, 30);
    LateWake wake(GetCurrentThreadId(), 5);
    std::thread later([&] {
      Sleep(150);
      XClearArea(dpy, w, 1, 2, 3, 4, True);
    });
    const auto start = Clock::now();
    XEvent e{};
    k.wait(&e);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    later.join();
    EXPECT_EQ(e.type, Expose) << k.name;
    EXPECT_EQ(e.xexpose.window, w) << k.name;
    EXPECT_EQ(e.xexpose.width, 3) << k.name;
    EXPECT_LT(waited, 2000) << k.name << ": ms waited";
  }
  XSync(dpy, True);
}

}  // namespace
