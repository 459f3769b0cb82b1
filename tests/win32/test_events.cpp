// Window messages sent or posted to a real window under Wine, read back as X events:
// keys, buttons and capture, the wheel, motion and modifier state, size, paint, close, quit,
// and the queue calls (peek, check, sync).
#include "event_window.h"

#include <X11/keysym.h>
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

LPARAM key_lparam(unsigned scan, bool extended, bool up) {
  return 1 | (LPARAM)(scan << 16) | (extended ? (1 << 24) : 0) | (up ? (LPARAM)(3u << 30) : 0);
}

KeySym lookup_keysym(XEvent& e, std::string* text = nullptr) {
  char buf[32];
  KeySym sym = 0;
  int n = XLookupString(&e.xkey, buf, sizeof buf - 1, &sym, nullptr);
  if (text) text->assign(buf, n > 0 ? n : 0);
  return sym;
}

}  // namespace

using Events = EventWindow;

struct KeyCase {
  const char* what;
  std::vector<int> down;
  bool caps;
  unsigned vk;
  bool extended;
  KeySym keysym;
  unsigned state;
  const char* text;  // null: not checked (control characters differ between layouts)
};

TEST_F(Events, KeyMessagesGiveKeysymStateAndText) {
  const KeyCase cases[] = {
      {"Shift+Tab",
       {VK_SHIFT, VK_LSHIFT},
       false,
       VK_TAB,
       false,
       XK_ISO_Left_Tab,
       ShiftMask,
       nullptr},
      {"Tab", {}, false, VK_TAB, false, XK_Tab, 0, nullptr},
      {"keypad Enter", {}, false, VK_RETURN, true, XK_KP_Enter, 0, nullptr},
      {"Return", {}, false, VK_RETURN, false, XK_Return, 0, nullptr},
      {"a", {}, false, 'A', false, 'a', 0, "a"},
      {"Shift+a", {VK_SHIFT, VK_LSHIFT}, false, 'A', false, 'A', ShiftMask, "A"},
      {"Caps Lock a", {}, true, 'A', false, 'A', LockMask, "A"},
      {"Caps Lock Shift+a",
       {VK_SHIFT, VK_LSHIFT},
       true,
       'A',
       false,
       'a',
       ShiftMask | LockMask,
       "a"},
      {"Ctrl+Alt 5",
       {VK_CONTROL, VK_LCONTROL, VK_MENU, VK_LMENU},
       false,
       '5',
       false,
       '5',
       ControlMask | Mod1Mask,
       nullptr},
      {"5", {}, false, '5', false, '5', 0, "5"},
      {"Shift+;", {VK_SHIFT, VK_LSHIFT}, false, VK_OEM_1, false, ':', ShiftMask, ":"},
      {"keypad 3", {}, false, VK_NUMPAD3, false, XK_KP_3, 0, nullptr},
      {"F24", {}, false, VK_F24, false, 0xFFD5, 0, nullptr},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    set_keys(c.down, c.caps);
    UINT scan = MapVirtualKeyW(c.vk, MAPVK_VK_TO_VSC);
    SendMessageW(hwnd, WM_KEYDOWN, c.vk, key_lparam(scan, c.extended, false));
    SendMessageW(hwnd, WM_KEYUP, c.vk, key_lparam(scan, c.extended, true));
    std::vector<XEvent> ev = take_types({KeyPress, KeyRelease});
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, KeyPress);
    EXPECT_EQ(ev[1].type, KeyRelease);
    for (XEvent& e : ev) {
      EXPECT_EQ(e.xkey.window, window);
      EXPECT_EQ(e.xkey.root, 1u);
      EXPECT_EQ(e.xkey.keycode, c.vk);
      EXPECT_EQ(e.xkey.state, c.state);
      EXPECT_TRUE(e.xkey.same_screen);
      EXPECT_EQ(e.xkey.display, display);
      EXPECT_FALSE(e.xkey.send_event);
    }
    EXPECT_EQ(ev[1].xkey.serial, ev[0].xkey.serial + 1);
    std::string text;
    EXPECT_EQ(lookup_keysym(ev[0], &text), c.keysym);
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
    // The release has its keysym but produces no text.
    EXPECT_EQ(lookup_keysym(ev[1], &text), c.keysym);
    EXPECT_EQ(text, "");
  }
}

TEST_F(Events, KeyOutsideTheTableQueuesNothing) {
  SendMessageW(hwnd, WM_KEYDOWN, VK_PAUSE, key_lparam(0x45, false, false));
  SendMessageW(hwnd, WM_KEYUP, VK_PAUSE, key_lparam(0x45, false, true));
  EXPECT_TRUE(take_types({KeyPress, KeyRelease}).empty());
}

TEST_F(Events, KeyEventCarriesPointerInClientCoordinates) {
  POINT at = to_screen(30, 40);
  SetCursorPos(at.x, at.y);
  SendMessageW(hwnd, WM_KEYDOWN, VK_SPACE, key_lparam(0x39, false, false));
  std::vector<XEvent> ev = take_types({KeyPress});
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].xkey.x, 30);
  EXPECT_EQ(ev[0].xkey.y, 40);
  std::string text;
  EXPECT_EQ(lookup_keysym(ev[0], &text), (KeySym)' ');
  EXPECT_EQ(text, " ");
  SetCursorPos(640, 512);
}

struct StateCase {
  std::vector<int> down;
  bool caps;
  unsigned state;
};

TEST_F(Events, ModifierStateComesFromTheKeyboardState) {
  const StateCase cases[] = {
      {{}, false, 0},
      {{VK_SHIFT}, false, ShiftMask},
      {{}, true, LockMask},
      {{VK_CAPITAL}, false, 0},  // Caps Lock held down but not switched on
      {{VK_CONTROL}, false, ControlMask},
      {{VK_MENU}, false, Mod1Mask},
      {{VK_LBUTTON}, false, Button1Mask},
      {{VK_MBUTTON}, false, Button2Mask},
      {{VK_RBUTTON}, false, Button3Mask},
      {{VK_SHIFT, VK_CONTROL, VK_MENU, VK_LBUTTON, VK_MBUTTON, VK_RBUTTON, VK_LWIN, VK_NUMLOCK},
       true,
       0x70F},
  };
  for (const StateCase& c : cases) {
    set_keys(c.down, c.caps);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(12, 34));
    std::vector<XEvent> ev = take_types({MotionNotify});
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].xmotion.state, c.state) << "case with state " << c.state;
    EXPECT_EQ(ev[0].xmotion.x, 12);
    EXPECT_EQ(ev[0].xmotion.y, 34);
    POINT s = to_screen(12, 34);
    EXPECT_EQ(ev[0].xmotion.x_root, s.x);
    EXPECT_EQ(ev[0].xmotion.y_root, s.y);
    EXPECT_EQ(ev[0].xmotion.window, window);
  }
}

struct WheelCase {
  short delta;
  unsigned button;
  int pairs;
};

TEST_F(Events, WheelGivesPressReleasePairsPerStep) {
  const WheelCase cases[] = {{120, 4, 1}, {480, 4, 4}, {-360, 5, 3}, {30, 4, 1},
                             {239, 4, 1}, {240, 4, 2}, {0, 5, 1}};
  POINT at = to_screen(50, 60);
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.delta);
    SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)c.delta), MAKELPARAM(at.x, at.y));
    std::vector<XEvent> ev = take_types({ButtonPress, ButtonRelease});
    ASSERT_EQ(ev.size(), 2u * c.pairs);
    for (size_t i = 0; i < ev.size(); ++i) {
      EXPECT_EQ(ev[i].type, i % 2 ? ButtonRelease : ButtonPress);
      EXPECT_EQ(ev[i].xbutton.button, c.button);
      EXPECT_EQ(ev[i].xbutton.x, 50);
      EXPECT_EQ(ev[i].xbutton.y, 60);
      EXPECT_EQ(ev[i].xbutton.window, window);
    }
  }
}

TEST_F(Events, ButtonsKeepCaptureWhileAnotherButtonIsDown) {
  SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 6));
  EXPECT_EQ(GetCapture(), hwnd);
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(7, 8));
  SendMessageW(hwnd, WM_LBUTTONUP, MK_RBUTTON, MAKELPARAM(9, 10));
  EXPECT_EQ(GetCapture(), hwnd) << "the right button is still down";
  // Outside the client area while captured: signed 16-bit coordinates.
  SendMessageW(hwnd, WM_RBUTTONUP, 0, MAKELPARAM((WORD)(short)-4, 11));
  EXPECT_EQ(GetCapture(), nullptr);
  SendMessageW(hwnd, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(1, 2));
  SendMessageW(hwnd, WM_MBUTTONUP, 0, MAKELPARAM(1, 2));
  EXPECT_EQ(GetCapture(), nullptr);

  std::vector<XEvent> ev = take_types({ButtonPress, ButtonRelease});
  ASSERT_EQ(ev.size(), 6u);
  const int types[] = {ButtonPress,   ButtonPress, ButtonRelease,
                       ButtonRelease, ButtonPress, ButtonRelease};
  const unsigned buttons[] = {3, 1, 1, 3, 2, 2};
  const int xs[] = {5, 7, 9, -4, 1, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ev[i].type, types[i]) << i;
    EXPECT_EQ(ev[i].xbutton.button, buttons[i]) << i;
    EXPECT_EQ(ev[i].xbutton.x, xs[i]) << i;
    POINT s = to_screen(xs[i], ev[i].xbutton.y);
    EXPECT_EQ(ev[i].xbutton.x_root, s.x) << i;
    EXPECT_EQ(ev[i].xbutton.y_root, s.y) << i;
    EXPECT_EQ(ev[i].xbutton.root, 1u);
    EXPECT_TRUE(ev[i].xbutton.same_screen);
  }
  EXPECT_EQ(ev[3].xbutton.y, 11);
}

TEST_F(Events, SizeMessagesResizeTheBitmapAndReportNewSizesOnly) {
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0, 100));
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 0));
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(200, 150));
  EXPECT_TRUE(take_types({ConfigureNotify}).empty());

  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(260, 90));
  std::vector<XEvent> ev = take_types({ConfigureNotify});
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].xconfigure.window, window);
  EXPECT_EQ(ev[0].xconfigure.event, window);
  EXPECT_EQ(ev[0].xconfigure.width, 260);
  EXPECT_EQ(ev[0].xconfigure.height, 90);
  EXPECT_EQ(ev[0].xconfigure.x, 0);
  EXPECT_EQ(ev[0].xconfigure.y, 0);
  unsigned w = 0, h = 0;
  ASSERT_TRUE(XGetGeometry(display, window, nullptr, nullptr, nullptr, &w, &h, nullptr, nullptr));
  EXPECT_EQ(w, 260u);
  EXPECT_EQ(h, 90u);

  // Without StructureNotifyMask the bitmap still follows, silently.
  XSelectInput(display, window, ExposureMask);
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 80));
  EXPECT_TRUE(take_types({ConfigureNotify}).empty());
  ASSERT_TRUE(XGetGeometry(display, window, nullptr, nullptr, nullptr, &w, &h, nullptr, nullptr));
  EXPECT_EQ(w, 120u);
  EXPECT_EQ(h, 80u);
}

TEST_F(Events, PaintShowsTheBitmapAndQueuesExpose) {
  RECT r{10, 20, 60, 50};
  InvalidateRect(hwnd, &r, FALSE);
  std::vector<XEvent> ev = take_types({Expose});
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].xexpose.window, window);
  EXPECT_EQ(ev[0].xexpose.x, 10);
  EXPECT_EQ(ev[0].xexpose.y, 20);
  EXPECT_EQ(ev[0].xexpose.width, 50);
  EXPECT_EQ(ev[0].xexpose.height, 30);
  EXPECT_EQ(ev[0].xexpose.count, 0);
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE)) << "painting validated the window";

  // What the screen shows is the bitmap (background 0x102030), whatever the mask.
  XSelectInput(display, window, 0);
  InvalidateRect(hwnd, nullptr, FALSE);
  EXPECT_TRUE(take_types({Expose}).empty());
  HDC dc = GetDC(hwnd);
  EXPECT_EQ(GetPixel(dc, 100, 70), RGB(0x10, 0x20, 0x30));
  ReleaseDC(hwnd, dc);
}

TEST_F(Events, CloseQueuesTheProtocolMessageAndKeepsTheWindow) {
  Atom protocols = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Atom mine = XInternAtom(display, "QUELT_TEST_DELETE", False);
  ASSERT_NE(mine, protocols);

  SendMessageW(hwnd, WM_CLOSE, 0, 0);  // no protocol set yet: the standard atom
  XSetWMProtocols(display, window, &mine, 1);
  DWORD before = GetTickCount();
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  std::vector<XEvent> ev = take_types({ClientMessage});
  ASSERT_EQ(ev.size(), 2u);
  for (const XEvent& e : ev) {
    EXPECT_EQ(e.xclient.window, window);
    EXPECT_EQ(e.xclient.message_type, XInternAtom(display, "WM_PROTOCOLS", False));
    EXPECT_EQ(e.xclient.format, 32);
  }
  EXPECT_EQ((Atom)ev[0].xclient.data.l[0], protocols);
  EXPECT_EQ((Atom)ev[1].xclient.data.l[0], mine);
  EXPECT_GE((DWORD)ev[1].xclient.data.l[1], before);
  EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(Events, QuitBecomesADeleteRequestForNoWindow) {
  PostQuitMessage(0);
  std::vector<XEvent> ev = take_types({ClientMessage});
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].xclient.window, 0u);
  EXPECT_EQ(ev[0].xclient.message_type, XInternAtom(display, "WM_PROTOCOLS", False));
  EXPECT_EQ(ev[0].xclient.format, 32);
  EXPECT_EQ((Atom)ev[0].xclient.data.l[0], XInternAtom(display, "WM_DELETE_WINDOW", False));
}

TEST_F(Events, PeekWaitsForAMessageAndLeavesTheEventQueued) {
  ASSERT_EQ(XPending(display), 0);
  HWND target = hwnd;
  std::thread later([target] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PostMessageW(target, WM_CLOSE, 0, 0);
  });
  XEvent peeked{};
  EXPECT_EQ(XPeekEvent(display, &peeked), 0);
  later.join();
  EXPECT_EQ(peeked.type, ClientMessage);
  EXPECT_EQ(XPending(display), 1);
  XEvent taken{};
  XNextEvent(display, &taken);
  EXPECT_EQ(taken.xany.serial, peeked.xany.serial);
  EXPECT_EQ(taken.type, ClientMessage);
  EXPECT_EQ(XPending(display), 0);
}

TEST_F(Events, NextEventWaitsForInputFromAnotherThread) {
  HWND target = hwnd;
  std::thread later([target] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PostMessageW(target, WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
  });
  XEvent e{};
  XNextEvent(display, &e);
  later.join();
  EXPECT_EQ(e.type, MotionNotify);
  EXPECT_EQ(e.xmotion.x, 3);
}

TEST_F(Events, CheckCallsTakeTheFirstMatchAndKeepTheRestInOrder) {
  XClearArea(display, window, 1, 2, 3, 4, True);                        // Expose
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));                // MotionNotify
  SendMessageW(hwnd, WM_KEYDOWN, 'Q', key_lparam(0x10, false, false));  // KeyPress
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));                // MotionNotify
  SendMessageW(hwnd, WM_SIZE, 0, MAKELPARAM(210, 160));                 // ConfigureNotify

  XEvent e{};
  EXPECT_FALSE(XCheckTypedEvent(display, ButtonPress, &e));
  EXPECT_FALSE(XCheckMaskEvent(display, ButtonPressMask | ButtonReleaseMask, &e));
  ASSERT_TRUE(XCheckTypedEvent(display, MotionNotify, &e));
  EXPECT_EQ(e.xmotion.x, 1);
  ASSERT_TRUE(XCheckMaskEvent(display, KeyPressMask | StructureNotifyMask, &e));
  EXPECT_EQ(e.type, KeyPress);
  ASSERT_TRUE(XCheckMaskEvent(display, StructureNotifyMask, &e));
  EXPECT_EQ(e.type, ConfigureNotify);

  std::vector<XEvent> rest = take_all();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].type, Expose);
  EXPECT_EQ(rest[0].xexpose.width, 3);
  EXPECT_EQ(rest[1].type, MotionNotify);
  EXPECT_EQ(rest[1].xmotion.x, 2);
  EXPECT_LT(rest[0].xany.serial, rest[1].xany.serial);
}

TEST_F(Events, SyncWithDiscardDropsEventsOfTheMessagesItDrains) {
  XClearArea(display, window, 0, 0, 5, 5, True);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  PostMessageW(hwnd, WM_KEYDOWN, 'A', key_lparam(0x1E, false, false));
  size_t entries = key_text_entries();
  EXPECT_EQ(XSync(display, True), 0);
  EXPECT_EQ(XPending(display), 0);
  EXPECT_EQ(key_text_entries(), entries) << "a discarded key leaves nothing behind";

  XClearArea(display, window, 0, 0, 5, 5, True);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  XSync(display, False);
  EXPECT_EQ(take_all().size(), 2u);
}

// As on Linux, "\n" stays one byte in files and on the standard streams.
TEST(Stdio, NewlinesAreWrittenAsOneByte) {
  const char* path = "quelt_newline_check.txt";
  FILE* f = fopen(path, "w");
  ASSERT_NE(f, nullptr);
  fputs("a\n", f);
  fclose(f);
  f = fopen(path, "a");
  ASSERT_NE(f, nullptr);
  fputs("b\n", f);
  fclose(f);
  f = fopen(path, "rb");
  ASSERT_NE(f, nullptr);
  char buf[16];
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  remove(path);
  EXPECT_EQ(std::string(buf, n), "a\nb\n");
  EXPECT_EQ(_setmode(_fileno(stdout), _O_BINARY), _O_BINARY);
  EXPECT_EQ(_setmode(_fileno(stderr), _O_BINARY), _O_BINARY);
}
