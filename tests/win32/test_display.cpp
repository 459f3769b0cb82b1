// The display record, the drawable table and its ids, windows, pixmaps and flushing of the
// Win32 Xlib layer, checked in the bitmaps and on the native windows.
#include "win32_fixture.h"
#include "x11_win32/keys.h"

#include <cstring>

using w32test::pixel;
using w32test::Win32Test;

namespace {

class Win32Display : public Win32Test {};

TEST_F(Win32Display, IdsStartAtTheRootAndFollowCreation) {
  EXPECT_EQ(XOpenDisplay(nullptr), dpy);  // one display record
  EXPECT_EQ(RootWindow(dpy, DefaultScreen(dpy)), 1u);
  const Window w = XCreateSimpleWindow(dpy, 1, 10, 10, 40, 30, 0, 0, 0xFFFFFF);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(XCreatePixmap(dpy, w, 8, 8, 32), 3u);
  EXPECT_EQ(XCreateSimpleWindow(dpy, 1, 0, 0, 5, 5, 0, 0, 0), 4u);

  XCloseDisplay(dpy);
  EXPECT_EQ(g_display, nullptr);
  EXPECT_TRUE(g_drawables.empty());
  // Without a display the window call opens one; its root is 1 again.
  EXPECT_EQ(XCreateSimpleWindow(nullptr, 1, 0, 0, 20, 20, 0, 0, 0), 2u);
  dpy = g_display;
  ASSERT_NE(dpy, nullptr);
  EXPECT_EQ(XOpenDisplay(":0"), dpy);
}

TEST_F(Win32Display, ScreenAccessors) {
  EXPECT_EQ(DefaultScreen(dpy), 0);
  EXPECT_EQ(BlackPixel(dpy, 0), 0u);
  EXPECT_EQ(WhitePixel(dpy, 0), 0xFFFFFFu);
  EXPECT_EQ(DefaultDepth(dpy, 0), 32);
  EXPECT_EQ(DefaultColormap(dpy, 0), 1u);
  EXPECT_EQ(DisplayWidth(dpy, 0), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(DisplayHeight(dpy, 0), GetSystemMetrics(SM_CYSCREEN));
  Visual* v = DefaultVisual(dpy, 0);
  ASSERT_EQ(static_cast<void*>(v), static_cast<void*>(dpy));
  EXPECT_EQ(v->visualid, 33u);
  EXPECT_EQ(v->c_class, TrueColor);
  EXPECT_EQ(v->red_mask, 0xFF0000u);
  EXPECT_EQ(v->green_mask, 0xFF00u);
  EXPECT_EQ(v->blue_mask, 0xFFu);
  EXPECT_EQ(v->bits_per_rgb, 8);
  EXPECT_EQ(v->map_entries, 256);
  EXPECT_NE(DefaultGC(dpy, 0), nullptr);
  EXPECT_EQ(DefaultGC(nullptr, 0), nullptr);
  // The root is a bitmap of the screen's size.
  unsigned w = 0, h = 0, depth = 0;
  ASSERT_EQ(XGetGeometry(dpy, 1, nullptr, nullptr, nullptr, &w, &h, nullptr, &depth), 1);
  EXPECT_EQ(static_cast<int>(w), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(depth, 32u);
}

TEST_F(Win32Display, RequestsThreadsAndExtensions) {
  EXPECT_EQ(XInitThreads(), 1);
  const unsigned long first = XNextRequest(dpy);
  EXPECT_EQ(XNextRequest(dpy), first + 1);
  XFlush(dpy);
  EXPECT_EQ(XNextRequest(dpy), first + 3);
  EXPECT_EQ(XNextRequest(nullptr), 0u);
  int a = 7, b = 7, c = 7;
  EXPECT_FALSE(XQueryExtension(dpy, "XTEST", &a, &b, &c));
  EXPECT_EQ(a + b + c, 0);
  XLockDisplay(dpy);
  XLockDisplay(dpy);  // recursive
  XUnlockDisplay(dpy);
  XUnlockDisplay(dpy);
}

TEST_F(Win32Display, InvalidIdsAreRefused) {
  const Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 10, 10, 0, 0, 0x123456);
  for (XID bad : {XID(0), XID(99), XID(0xFFFFFFFF)}) {
    EXPECT_EQ(XMapWindow(dpy, bad), 0);
    EXPECT_EQ(XUnmapWindow(dpy, bad), 0);
    EXPECT_EQ(XDestroyWindow(dpy, bad), 0);
    EXPECT_EQ(XClearWindow(dpy, bad), 0);
    EXPECT_EQ(XClearArea(dpy, bad, 0, 0, 1, 1, False), 0);
    EXPECT_EQ(XResizeWindow(dpy, bad, 5, 5), 0);
    EXPECT_EQ(XFreePixmap(dpy, bad), 0);
    XWindowAttributes wa;
    EXPECT_EQ(XGetWindowAttributes(dpy, bad, &wa), 0);
    EXPECT_EQ(XGetGeometry(dpy, bad, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(XDrawLine(dpy, bad, nullptr, 0, 0, 1, 1), 0);
    EXPECT_EQ(XGetImage(dpy, bad, 0, 0, 1, 1, ~0ul, ZPixmap), nullptr);
    // The calls documented to succeed regardless.
    EXPECT_EQ(XStoreName(dpy, bad, "x"), 1);
    EXPECT_EQ(XSelectInput(dpy, bad, ExposureMask), 1);
    EXPECT_EQ(XMoveWindow(dpy, bad, 1, 1), 1);
    EXPECT_EQ(XRaiseWindow(dpy, bad), 1);
    EXPECT_EQ(XSetWindowBackground(dpy, bad, 0), 1);
  }
  // Pixmap calls refuse windows and the root, and leave them intact.
  EXPECT_EQ(XFreePixmap(dpy, w), 0);
  EXPECT_EQ(XFreePixmap(dpy, 1), 0);
  EXPECT_EQ(pixel(w, 9, 9), 0x123456u);
}

TEST_F(Win32Display, PixmapsFreeOnceAndStayInTheTable) {
  const Pixmap p = XCreatePixmap(dpy, 1, 6, 4, 24);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(pixel(p, 5, 3), 0u);
  unsigned w = 0, h = 0, depth = 0;
  ASSERT_EQ(XGetGeometry(dpy, p, nullptr, nullptr, nullptr, &w, &h, nullptr, &depth), 1);
  EXPECT_EQ(w, 6u);
  EXPECT_EQ(h, 4u);
  EXPECT_EQ(depth, 24u);
  EXPECT_EQ(XFreePixmap(dpy, p), 1);
  EXPECT_EQ(XFreePixmap(dpy, p), 1);
  EXPECT_EQ(XFillRectangle(dpy, p, nullptr, 0, 0, 2, 2), 0);  // no DC any more
  EXPECT_EQ(XGetImage(dpy, p, 0, 0, 1, 1, ~0ul, ZPixmap), nullptr);
  EXPECT_EQ(XCreatePixmap(dpy, 1, 2, 2, 32), p + 1);  // ids are not reused
  EXPECT_EQ(XCreatePixmap(dpy, 1, 0, 2, 32), 0u);     // no bitmap of zero size
}

// A side outside X's 1 to 32767 fails as a failed bitmap does (id 0), before anything is
// made or a table entry is used; no width x height overflows on the way.
TEST_F(Win32Display, SizesOutsideXsRangeMakeNothing) {
  struct Size {
    unsigned w, h;
  };
  const Size bad[] = {{4, 0xFFFFFFFFu},   {0xFFFFFFFFu, 4}, {1, 0x80000000u},
                      {0x80000000u, 1},   {32768, 1},       {1, 32768},
                      {0x10000, 0x10000}, {0, 4},           {4, 0}};
  const size_t entries = g_drawables.size();
  for (const Size& s : bad) {
    EXPECT_EQ(XCreateSimpleWindow(dpy, 1, 0, 0, s.w, s.h, 0, 0, 0), 0u) << s.w << " x " << s.h;
    EXPECT_EQ(XCreatePixmap(dpy, 1, s.w, s.h, 32), 0u) << s.w << " x " << s.h;
    EXPECT_EQ(XCreateBitmapFromData(dpy, 1, nullptr, s.w, s.h), 0u) << s.w << " x " << s.h;
  }
  EXPECT_EQ(g_drawables.size(), entries);
  // The largest side X allows is made, and filled.
  const Pixmap wide = XCreatePixmap(dpy, 1, 32767, 2, 32);
  ASSERT_NE(wide, 0u);
  EXPECT_EQ(XFillRectangle(dpy, wide, nullptr, 32760, 1, 100, 100), 1);
  EXPECT_EQ(pixel(wide, 32766, 1), 0u);

  // A window keeps its size when asked for one outside the range.
  const Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 160, 100, 0, 0, 0x445566);
  ASSERT_NE(w, 0u);
  for (const Size& s : bad) EXPECT_EQ(XResizeWindow(dpy, w, s.w, s.h), 0) << s.w << " x " << s.h;
  RECT client;
  GetClientRect(find_drawable(w)->hwnd, &client);
  EXPECT_EQ(client.right, 160);
  EXPECT_EQ(client.bottom, 100);
  EXPECT_EQ(find_drawable(w)->width, 160);
  EXPECT_EQ(find_drawable(w)->height, 100);
  EXPECT_EQ(XClearWindow(dpy, w), 1);
  EXPECT_EQ(pixel(w, 159, 99), 0x445566u);
  // No image larger than a drawable can be; its byte count cannot overflow.
  EXPECT_EQ(XGetImage(dpy, w, 0, 0, 0x80000000u, 0x80000000u, ~0ul, ZPixmap), nullptr);
  EXPECT_EQ(XGetImage(dpy, w, 0, 0, 32768, 1, ~0ul, ZPixmap), nullptr);
}

TEST_F(Win32Display, BitmapFromDataUsesWholeBytesPerRowLsbFirst) {
  // Width 10: two bytes per row. Row 0: bits 0 and 9; row 1: bit 8 only.
  const unsigned char data[] = {0x01, 0x02, 0x00, 0x01};
  const Pixmap p = XCreateBitmapFromData(dpy, 1, reinterpret_cast<const char*>(data), 10, 2);
  ASSERT_NE(p, 0u);
  std::string rows[2];
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x) rows[y] += static_cast<char>('0' + pixel(p, x, y));
  EXPECT_EQ(rows[0], "1000000001");
  EXPECT_EQ(rows[1], "0000000010");
  unsigned depth = 0;
  XGetGeometry(dpy, p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &depth);
  EXPECT_EQ(depth, 1u);
}

TEST_F(Win32Display, WindowAttributesFollowTheNativeWindow) {
  const Window w = XCreateSimpleWindow(dpy, 1, 30, 40, 250, 120, 0, 0, 0xFFFFFF);
  ASSERT_NE(w, 0u);
  XSelectInput(dpy, w, ExposureMask | KeyPressMask);
  XWindowAttributes wa;
  std::memset(&wa, 0x77, sizeof wa);
  ASSERT_EQ(XGetWindowAttributes(dpy, w, &wa), 1);
  RECT r;
  ASSERT_TRUE(GetWindowRect(find_drawable(w)->hwnd, &r));
  EXPECT_EQ(wa.x, r.left);
  EXPECT_EQ(wa.y, r.top);
  EXPECT_EQ(wa.width, 250);
  EXPECT_EQ(wa.height, 120);
  EXPECT_EQ(wa.depth, 32);
  EXPECT_EQ(wa.root, 1u);
  EXPECT_EQ(wa.colormap, 1u);
  EXPECT_EQ(static_cast<void*>(wa.visual), static_cast<void*>(dpy));
  EXPECT_EQ(wa.map_state, IsUnmapped);
  EXPECT_EQ(wa.your_event_mask, ExposureMask | KeyPressMask);
  EXPECT_EQ(wa.all_event_masks, ExposureMask | KeyPressMask);
  EXPECT_EQ(wa.border_width, 0);
  EXPECT_EQ(wa.screen, nullptr);

  // The client area is exactly the requested size.
  RECT client;
  GetClientRect(find_drawable(w)->hwnd, &client);
  EXPECT_EQ(client.right, 250);
  EXPECT_EQ(client.bottom, 120);

  ASSERT_EQ(XMapWindow(dpy, w), 1);
  XGetWindowAttributes(dpy, w, &wa);
  EXPECT_EQ(wa.map_state, IsViewable);
  EXPECT_TRUE(IsWindowVisible(find_drawable(w)->hwnd));
  ASSERT_EQ(XUnmapWindow(dpy, w), 1);
  XGetWindowAttributes(dpy, w, &wa);
  EXPECT_EQ(wa.map_state, IsUnmapped);

  const Pixmap p = XCreatePixmap(dpy, w, 3, 3, 32);
  ASSERT_EQ(XGetWindowAttributes(dpy, p, &wa), 1);
  EXPECT_EQ(wa.x, 0);
  EXPECT_EQ(wa.y, 0);
  EXPECT_EQ(wa.map_state, IsUnmapped);
}

TEST_F(Win32Display, NameProtocolsAndMoves) {
  const Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 30, 30, 0, 0, 0);
  HWND hwnd = find_drawable(w)->hwnd;
  wchar_t title[64] = {0};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"Quelt");
  XStoreName(dpy, w, "olvix \xE2\x80\x93 \xC3\xA9");
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"olvix \u2013 \u00e9");
  XStoreName(dpy, w, nullptr);
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"");

  Atom protocols[] = {XInternAtom(dpy, "WM_DELETE_WINDOW", False), 12345};
  EXPECT_EQ(XSetWMProtocols(dpy, w, protocols, 0), 1);
  EXPECT_EQ(find_drawable(w)->delete_atom, 0u);
  XSetWMProtocols(dpy, w, protocols, 2);
  EXPECT_EQ(find_drawable(w)->delete_atom, protocols[0]);

  XMoveWindow(dpy, w, 77, 88);
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 77);
  EXPECT_EQ(r.top, 88);
  ASSERT_EQ(XMoveResizeWindow(dpy, w, 10, 20, 260, 145), 1);
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 260);
  EXPECT_EQ(client.bottom, 145);
  EXPECT_EQ(find_drawable(w)->width, 260);
  EXPECT_EQ(find_drawable(w)->height, 145);
}

TEST_F(Win32Display, ResizeKeepsOldPixelsAndFillsTheRestWithBackground) {
  const Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 20, 10, 0, 0, 0x0000FF);
  XSetForeground(dpy, DefaultGC(dpy, 0), 0xFF0000);
  XFillRectangle(dpy, w, DefaultGC(dpy, 0), 0, 0, 20, 10);
  const uint32_t* before = find_drawable(w)->bits;
  // The same size: the native window is resized, the bitmap stays.
  ASSERT_EQ(XResizeWindow(dpy, w, 20, 10), 1);
  EXPECT_EQ(find_drawable(w)->bits, before);
  EXPECT_EQ(pixel(w, 19, 9), 0xFF0000u);

  XSetWindowBackground(dpy, w, 0x00FF00);
  EXPECT_EQ(pixel(w, 0, 0), 0xFF0000u);  // no repaint on a background change
  ASSERT_EQ(XResizeWindow(dpy, w, 30, 15), 1);
  EXPECT_EQ(find_drawable(w)->width, 30);
  EXPECT_EQ(find_drawable(w)->height, 15);
  EXPECT_EQ(pixel(w, 19, 9), 0xFF0000u);
  EXPECT_EQ(pixel(w, 20, 9), 0x00FF00u);
  EXPECT_EQ(pixel(w, 5, 10), 0x00FF00u);
  EXPECT_EQ(pixel(w, 29, 14), 0x00FF00u);
  ASSERT_EQ(XResizeWindow(dpy, w, 8, 4), 1);
  EXPECT_EQ(pixel(w, 7, 3), 0xFF0000u);
  EXPECT_EQ(find_drawable(w)->width, 8);
}

TEST_F(Win32Display, ClearAreaClipsToTheBitmapAndExposesTheWholeRectangle) {
  const Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 10, 8, 0, 0, 0xFFFFFF);
  XSetForeground(dpy, DefaultGC(dpy, 0), 0);
  XFillRectangle(dpy, w, DefaultGC(dpy, 0), 0, 0, 10, 8);
  XSetWindowBackground(dpy, w, 0xABCDEF);
  XSync(dpy, True);
  ASSERT_EQ(XClearArea(dpy, w, 6, -3, 20, 5, True), 1);
  const auto rows = w32test::picture(w, 0xABCDEF);
  EXPECT_EQ(rows[0], "......####");
  EXPECT_EQ(rows[1], "......####");
  EXPECT_EQ(rows[2], "..........");
  XEvent ev;
  ASSERT_TRUE(XCheckTypedEvent(dpy, Expose, &ev));
  EXPECT_EQ(ev.xexpose.window, w);
  EXPECT_EQ(ev.xexpose.x, 6);
  EXPECT_EQ(ev.xexpose.y, -3);
  EXPECT_EQ(ev.xexpose.width, 20);
  EXPECT_EQ(ev.xexpose.height, 5);
  EXPECT_EQ(ev.xexpose.display, dpy);
  EXPECT_FALSE(ev.xexpose.send_event);

  // Zero width clears nothing; no exposures, no event.
  XSetWindowBackground(dpy, w, 0x111111);
  EXPECT_EQ(XClearArea(dpy, w, 0, 0, 0, 8, False), 1);
  EXPECT_EQ(w32test::count_pixels(w, 0x111111), 0);
  EXPECT_FALSE(XCheckTypedEvent(dpy, Expose, &ev));
  ASSERT_EQ(XClearWindow(dpy, w), 1);
  EXPECT_EQ(w32test::count_pixels(w, 0x111111), 80);
}

TEST_F(Win32Display, DestroyedWindowsKeepTheirBitmap) {
  const Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 4, 4, 0, 0, 0x445566);
  ASSERT_EQ(XMapWindow(dpy, w), 1);
  ASSERT_EQ(XDestroyWindow(dpy, w), 1);
  EXPECT_EQ(find_drawable(w)->hwnd, nullptr);
  EXPECT_EQ(XMapWindow(dpy, w), 0);
  EXPECT_EQ(XResizeWindow(dpy, w, 8, 8), 0);
  EXPECT_EQ(pixel(w, 3, 3), 0x445566u);
  XWindowAttributes wa;
  ASSERT_EQ(XGetWindowAttributes(dpy, w, &wa), 1);
  EXPECT_EQ(wa.map_state, IsUnmapped);
  XFlush(dpy);  // skips the destroyed window
}

// Closing the display discards its queued key events and, with them, their texts; the
// text of a key the application has already taken stays readable.
TEST_F(Win32Display, ClosingDropsTheKeyTextsOfQueuedEvents) {
  const Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 40, 30, 0, 0, 0);
  const HWND hwnd = find_drawable(w)->hwnd;
  auto key = [&](unsigned vk, bool up) {
    const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    SendMessageW(hwnd, up ? WM_KEYUP : WM_KEYDOWN, vk,
                 1 | static_cast<LPARAM>(scan << 16) | (up ? static_cast<LPARAM>(3u << 30) : 0));
  };
  const size_t before = key_text_entries();
  key('Q', false);
  XEvent taken{};
  ASSERT_TRUE(XCheckTypedEvent(dpy, KeyPress, &taken));
  for (unsigned vk : {'A', 'B', 'C'}) {
    key(vk, false);
    key(vk, true);
  }
  ASSERT_EQ(key_text_entries(), before + 7);

  XCloseDisplay(dpy);
  EXPECT_EQ(key_text_entries(), before + 1) << "only the taken key keeps its entry";
  char text[4] = {0};
  KeySym sym = 0;
  EXPECT_EQ(XLookupString(&taken.xkey, text, sizeof text, &sym, nullptr), 1);
  EXPECT_EQ(text[0], 'q');
  EXPECT_EQ(sym, static_cast<KeySym>('q'));
  dpy = XOpenDisplay(nullptr);
}

// The screen shows a window's bitmap once it is mapped and after every flush.
TEST_F(Win32Display, MapAndFlushShowTheBitmap) {
  const Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 40, 30, 0, 0, 0x00FF00);
  ASSERT_EQ(XMapWindow(dpy, w), 1);
  HWND hwnd = find_drawable(w)->hwnd;
  auto shown = [&](int x, int y) {
    HDC dc = GetDC(hwnd);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
  };
  EXPECT_EQ(shown(20, 15), RGB(0, 255, 0));
  XSetForeground(dpy, DefaultGC(dpy, 0), 0xFF0000);
  XFillRectangle(dpy, w, DefaultGC(dpy, 0), 0, 0, 40, 30);
  XFlush(dpy);
  EXPECT_EQ(shown(20, 15), RGB(255, 0, 0));
}

}  // namespace
