// Keyboard translation: the virtual-key table, XLookupString and XLookupKeysym on the
// recorded key events, keysym names both ways, and the key-text table staying small while
// the application types for a long time.
#include "event_window.h"

#include <X11/keysym.h>

#include <cstring>
#include <string>
#include <thread>

struct VkCase {
  unsigned vk;
  bool shift, caps, extended;
  KeySym keysym;
};

TEST(KeyTable, VirtualKeysToKeysyms) {
  const VkCase cases[] = {
      {VK_BACK, false, false, false, 0xFF08},
      {VK_TAB, true, false, false, 0xFE20},
      {VK_TAB, false, true, false, 0xFF09},
      {VK_RETURN, false, false, true, 0xFF8D},
      {VK_RETURN, true, false, false, 0xFF0D},
      {VK_SHIFT, false, false, false, 0xFFE1},
      {VK_CONTROL, false, false, false, 0xFFE3},
      {VK_MENU, false, false, false, 0xFFE9},
      {VK_CAPITAL, false, false, false, 0xFFE5},
      {VK_ESCAPE, false, false, false, 0xFF1B},
      {VK_SPACE, true, false, false, 0x20},
      {VK_PRIOR, false, false, false, 0xFF55},
      {VK_NEXT, false, false, false, 0xFF56},
      {VK_END, false, false, false, 0xFF57},
      {VK_HOME, false, false, false, 0xFF50},
      {VK_LEFT, false, false, false, 0xFF51},
      {VK_UP, false, false, false, 0xFF52},
      {VK_RIGHT, false, false, false, 0xFF53},
      {VK_DOWN, false, false, false, 0xFF54},
      {VK_INSERT, false, false, false, 0xFF63},
      {VK_DELETE, false, false, false, 0xFFFF},
      {'0', true, false, false, 0x30},
      {'9', false, false, false, 0x39},
      {'A', false, false, false, 'a'},
      {'A', true, false, false, 'A'},
      {'Z', false, true, false, 'Z'},
      {'Z', true, true, false, 'z'},
      {VK_NUMPAD0, false, false, false, 0xFFB0},
      {VK_NUMPAD9, true, false, false, 0xFFB9},
      {VK_MULTIPLY, false, false, false, 0xFFAA},
      {VK_ADD, false, false, false, 0xFFAB},
      {VK_SUBTRACT, false, false, false, 0xFFAD},
      {VK_DECIMAL, false, false, false, 0xFFAE},
      {VK_DIVIDE, false, false, false, 0xFFAF},
      {VK_F1, false, false, false, 0xFFBE},
      {VK_F24, false, false, false, 0xFFD5},
      {VK_OEM_1, true, false, false, ':'},
      {VK_OEM_1, false, false, false, ';'},
      {VK_OEM_PLUS, true, false, false, '+'},
      {VK_OEM_PLUS, false, false, false, '='},
      {VK_OEM_COMMA, true, false, false, '<'},
      {VK_OEM_COMMA, false, false, false, ','},
      {VK_OEM_MINUS, true, false, false, '_'},
      {VK_OEM_MINUS, false, false, false, '-'},
      {VK_OEM_PERIOD, true, false, false, '>'},
      {VK_OEM_PERIOD, false, false, false, '.'},
      {VK_OEM_2, true, false, false, '?'},
      {VK_OEM_2, false, false, false, '/'},
      {VK_OEM_3, true, false, false, '~'},
      {VK_OEM_3, false, false, false, '`'},
      {VK_OEM_4, true, false, false, '{'},
      {VK_OEM_4, false, false, false, '['},
      {VK_OEM_5, true, false, false, '|'},
      {VK_OEM_5, false, false, false, '\\'},
      {VK_OEM_6, true, false, false, '}'},
      {VK_OEM_6, false, false, false, ']'},
      {VK_OEM_7, true, false, false, '"'},
      {VK_OEM_7, false, true, false, '\''},
      // Outside the table.
      {VK_PAUSE, false, false, false, 0},
      {VK_LWIN, false, false, false, 0},
      {VK_F24 + 1, false, false, false, 0},
      {VK_NUMLOCK, false, false, false, 0},
      {VK_SEPARATOR, false, false, false, 0},
      {VK_LSHIFT, false, false, false, 0},
  };
  for (const VkCase& c : cases)
    EXPECT_EQ(keysym_for_vk(c.vk, c.shift, c.caps, c.extended), c.keysym)
        << "vk " << c.vk << " shift " << c.shift << " caps " << c.caps;
}

TEST(KeysymNames, ToString) {
  EXPECT_STREQ(XKeysymToString(32), " ");
  EXPECT_STREQ(XKeysymToString('a'), "a");
  EXPECT_STREQ(XKeysymToString(126), "~");
  EXPECT_EQ(XKeysymToString(127), nullptr);
  EXPECT_EQ(XKeysymToString(31), nullptr);
  EXPECT_STREQ(XKeysymToString(0xFF08), "BackSpace");
  EXPECT_STREQ(XKeysymToString(0xFF56), "Page_Down");
  EXPECT_STREQ(XKeysymToString(0xFFFF), "Delete");
  EXPECT_STREQ(XKeysymToString(0xFFBE), "F1");
  EXPECT_STREQ(XKeysymToString(0xFFE0), "F35");
  EXPECT_EQ(XKeysymToString(0xFFE1), nullptr);  // Shift_L has no name here
  EXPECT_EQ(XKeysymToString(0xFF8D), nullptr);
  for (int n = 1; n <= 35; ++n)
    EXPECT_EQ(std::string(XKeysymToString(0xFFBD + n)), "F" + std::to_string(n));
}

TEST(KeysymNames, ToStringKeepsOneBufferPerThread) {
  char* mine = XKeysymToString(0xFF09);
  std::thread other([] { XKeysymToString(0xFF1B); });
  other.join();
  EXPECT_STREQ(mine, "Tab");
  XKeysymToString(0xFF0D);
  EXPECT_STREQ(mine, "Return") << "the next call in the same thread reuses the buffer";
}

TEST(KeysymNames, FromString) {
  EXPECT_EQ(XStringToKeysym(nullptr), 0u);
  EXPECT_EQ(XStringToKeysym(""), 0u);
  EXPECT_EQ(XStringToKeysym("space"), 32u);
  EXPECT_EQ(XStringToKeysym(" "), 32u);
  EXPECT_EQ(XStringToKeysym("x"), (KeySym)'x');
  EXPECT_EQ(XStringToKeysym("\xE9"), 0xE9u);
  EXPECT_EQ(XStringToKeysym("Delete"), 0xFFFFu);
  EXPECT_EQ(XStringToKeysym("delete"), 0u);
  EXPECT_EQ(XStringToKeysym("F1"), 0u);
  EXPECT_EQ(XStringToKeysym("Shift_L"), 0u);
  const char* names[] = {"BackSpace", "Tab",  "Return",  "Escape",    "Home", "Left",   "Up",
                         "Right",     "Down", "Page_Up", "Page_Down", "End",  "Insert", "Delete"};
  for (const char* n : names) EXPECT_STREQ(XKeysymToString(XStringToKeysym(n)), n);
}

using KeyLookup = EventWindow;

namespace {

XEvent press(HWND hwnd, Display* display, unsigned vk, UINT message = WM_KEYDOWN) {
  UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  bool up = message == WM_KEYUP;
  SendMessageW(hwnd, message, vk, 1 | (LPARAM)(scan << 16) | (up ? (LPARAM)(3u << 30) : 0));
  XEvent e{};
  if (!XCheckMaskEvent(display, KeyPressMask | KeyReleaseMask, &e)) return XEvent{};
  return e;
}

}  // namespace

TEST_F(KeyLookup, BufferLimitsAndMissingEntries) {
  XEvent e = press(hwnd, display, 'G');
  ASSERT_EQ(e.type, KeyPress);
  char buf[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  KeySym sym = 0;
  EXPECT_EQ(XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr), 1);
  EXPECT_EQ(buf[0], 'g');
  EXPECT_EQ(buf[1], '#') << "no terminating NUL is written";
  EXPECT_EQ(sym, (KeySym)'g');
  EXPECT_EQ(XLookupKeysym(&e.xkey, 0), (KeySym)'g');
  // No buffer, or no room: no bytes, but the keysym all the same.
  sym = 0;
  EXPECT_EQ(XLookupString(&e.xkey, nullptr, 8, &sym, nullptr), 0);
  EXPECT_EQ(sym, (KeySym)'g');
  EXPECT_EQ(XLookupString(&e.xkey, buf, 0, nullptr, nullptr), 0);

  // A two-byte character in a one-byte buffer: the first byte only.
  e.xkey.serial = 0x7FFFFF00UL;
  std::string e_acute = "\xC3\xA9";
  key_text_record(e.xkey.serial, &e_acute, 0xE9);
  char one[2] = {0, '#'};
  EXPECT_EQ(XLookupString(&e.xkey, one, 1, &sym, nullptr), 1);
  EXPECT_EQ((unsigned char)one[0], 0xC3);
  EXPECT_EQ(one[1], '#');
  EXPECT_EQ(sym, 0xE9u);
  EXPECT_EQ(XLookupString(&e.xkey, buf, sizeof buf, nullptr, nullptr), 2);
  key_text_dropped(e);

  // A non-key event has neither text nor keysym.
  XClearArea(display, window, 0, 0, 1, 1, True);
  XEvent expose{};
  ASSERT_TRUE(XCheckTypedEvent(display, Expose, &expose));
  sym = 123;
  EXPECT_EQ(XLookupString(&expose.xkey, buf, sizeof buf, &sym, nullptr), 0);
  EXPECT_EQ(sym, 0u);
  EXPECT_EQ(XLookupKeysym(&expose.xkey, 0), 0u);
}

TEST_F(KeyLookup, ReleaseHasKeysymButNoText) {
  XEvent e = press(hwnd, display, VK_OEM_COMMA, WM_KEYUP);
  ASSERT_EQ(e.type, KeyRelease);
  char buf[8];
  KeySym sym = 0;
  EXPECT_EQ(XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr), 0);
  EXPECT_EQ(sym, (KeySym)',');
}

TEST_F(KeyLookup, QueuedKeysKeepTheirTextUntilTaken) {
  // More keys than are ever kept after being taken, all waiting in the queue.
  const int n = 300;
  for (int i = 0; i < n; ++i) {
    unsigned vk = 'A' + i % 26;
    UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    PostMessageW(hwnd, WM_KEYDOWN, vk, 1 | (LPARAM)(scan << 16));
  }
  ASSERT_EQ(XPending(display), n);
  for (int i = 0; i < n; ++i) {
    XEvent e;
    XNextEvent(display, &e);
    char buf[4];
    ASSERT_EQ(XLookupString(&e.xkey, buf, sizeof buf, nullptr, nullptr), 1) << i;
    EXPECT_EQ(buf[0], 'a' + i % 26) << i;
  }
}

TEST_F(KeyLookup, LongTypingKeepsTheTableSmall) {
  size_t most = 0;
  for (int i = 0; i < 3000; ++i) {
    unsigned vk = 'A' + i % 26;
    UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    SendMessageW(hwnd, WM_KEYDOWN, vk, 1 | (LPARAM)(scan << 16));
    SendMessageW(hwnd, WM_KEYUP, vk, 1 | (LPARAM)(scan << 16) | (LPARAM)(3u << 30));
    for (int k = 0; k < 2; ++k) {
      XEvent e;
      XNextEvent(display, &e);
      char buf[4];
      KeySym sym = 0;
      int bytes = XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
      ASSERT_EQ(sym, (KeySym)('a' + i % 26));
      ASSERT_EQ(bytes, e.type == KeyPress ? 1 : 0);
    }
    most = std::max(most, key_text_entries());
  }
  EXPECT_LE(most, 400u) << "entries of keys taken long ago must go";
}
