// Keyboard translation of the Win32 Xlib layer: virtual keys to keysyms, the queries that
// read the text and keysym the window procedure recorded per key event, keysym names, and
// how long those records are kept.
#include "keys.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

namespace {

// How many taken key events keep their entries: the application looks an event up right after
// taking it, so a short history is plenty and the table stays bounded.
constexpr size_t kKeptTaken = 64;

std::deque<unsigned long>& taken_serials() {
  static std::deque<unsigned long> taken;
  return taken;
}

bool is_key_event(const XEvent& e) { return e.type == KeyPress || e.type == KeyRelease; }

void forget(unsigned long serial) { g_key_text.erase(serial); }

struct SymRow {
  unsigned vk;
  KeySym shifted;  // while Shift is down
  KeySym plain;
};

// Keys whose keysym does not depend on the layout's letters and digits.
const SymRow kSymRows[] = {
    {VK_BACK, XK_BackSpace, XK_BackSpace},
    {VK_TAB, XK_ISO_Left_Tab, XK_Tab},
    {VK_SHIFT, XK_Shift_L, XK_Shift_L},
    {VK_CONTROL, XK_Control_L, XK_Control_L},
    {VK_MENU, XK_Alt_L, XK_Alt_L},
    {VK_CAPITAL, XK_Caps_Lock, XK_Caps_Lock},
    {VK_ESCAPE, XK_Escape, XK_Escape},
    {VK_SPACE, XK_space, XK_space},
    {VK_PRIOR, XK_Prior, XK_Prior},
    {VK_NEXT, XK_Next, XK_Next},
    {VK_END, XK_End, XK_End},
    {VK_HOME, XK_Home, XK_Home},
    {VK_LEFT, XK_Left, XK_Left},
    {VK_UP, XK_Up, XK_Up},
    {VK_RIGHT, XK_Right, XK_Right},
    {VK_DOWN, XK_Down, XK_Down},
    {VK_INSERT, XK_Insert, XK_Insert},
    {VK_DELETE, XK_Delete, XK_Delete},
    {VK_MULTIPLY, XK_KP_Multiply, XK_KP_Multiply},
    {VK_ADD, XK_KP_Add, XK_KP_Add},
    {VK_SUBTRACT, XK_KP_Subtract, XK_KP_Subtract},
    {VK_DECIMAL, XK_KP_Decimal, XK_KP_Decimal},
    {VK_DIVIDE, XK_KP_Divide, XK_KP_Divide},
    {VK_OEM_1, XK_colon, XK_semicolon},
    {VK_OEM_PLUS, XK_plus, XK_equal},
    {VK_OEM_COMMA, XK_less, XK_comma},
    {VK_OEM_MINUS, XK_underscore, XK_minus},
    {VK_OEM_PERIOD, XK_greater, XK_period},
    {VK_OEM_2, XK_question, XK_slash},
    {VK_OEM_3, XK_asciitilde, XK_grave},
    {VK_OEM_4, XK_braceleft, XK_bracketleft},
    {VK_OEM_5, XK_bar, XK_backslash},
    {VK_OEM_6, XK_braceright, XK_bracketright},
    {VK_OEM_7, XK_quotedbl, XK_apostrophe},
};

struct NamedSym {
  const char* name;
  KeySym sym;
};

const NamedSym kNames[] = {
    {"BackSpace", XK_BackSpace},
    {"Tab", XK_Tab},
    {"Return", XK_Return},
    {"Escape", XK_Escape},
    {"Home", XK_Home},
    {"Left", XK_Left},
    {"Up", XK_Up},
    {"Right", XK_Right},
    {"Down", XK_Down},
    {"Page_Up", XK_Page_Up},
    {"Page_Down", XK_Page_Down},
    {"End", XK_End},
    {"Insert", XK_Insert},
    {"Delete", XK_Delete},
};

// The stored keysym of the event, or 0.
KeySym stored_keysym(unsigned long serial) {
  auto it = g_key_text.find(serial);
  return it == g_key_text.end() ? 0 : it->second.keysym;
}

}  // namespace

KeySym keysym_for_vk(unsigned vk, bool shift, bool caps, bool extended) {
  if (vk == VK_RETURN) return extended ? XK_KP_Enter : XK_Return;
  if (vk >= '0' && vk <= '9') return vk;
  if (vk >= 'A' && vk <= 'Z') return shift != caps ? vk : vk + 32;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return XK_KP_0 + (vk - VK_NUMPAD0);
  if (vk >= VK_F1 && vk <= VK_F24) return XK_F1 + (vk - VK_F1);
  for (const SymRow& r : kSymRows)
    if (r.vk == vk) return shift ? r.shifted : r.plain;
  return 0;
}

void key_text_record(unsigned long serial, const std::string* text, KeySym keysym) {
  g_key_text[serial] = KeyText{text ? *text : std::string(), keysym};
}

void key_text_taken(const XEvent& event) {
  if (!is_key_event(event)) return;
  auto& taken = taken_serials();
  taken.push_back(event.xany.serial);
  while (taken.size() > kKeptTaken) {
    forget(taken.front());
    taken.pop_front();
  }
}

void key_text_dropped(const XEvent& event) {
  if (is_key_event(event)) forget(event.xany.serial);
}

size_t key_text_entries() {
  Lock lock(g_mu);
  return g_key_text.size();
}

int XLookupString(XKeyEvent* event, char* buffer, int size, KeySym* keysym, XComposeStatus*) {
  Lock lock(g_mu);
  if (!event) return 0;
  if (keysym) *keysym = stored_keysym(event->serial);
  auto it = g_key_text.find(event->serial);
  if (it == g_key_text.end() || !buffer || size <= 0) return 0;
  const std::string& text = it->second.text;
  size_t n = std::min((size_t)size, text.size());
  memcpy(buffer, text.data(), n);
  return (int)n;
}

KeySym XLookupKeysym(XKeyEvent* event, int) {
  Lock lock(g_mu);
  if (!event) return 0;
  return stored_keysym(event->serial);
}

char* XKeysymToString(KeySym keysym) {
  thread_local char text[16];
  if (keysym >= XK_space && keysym <= XK_asciitilde) {
    text[0] = (char)keysym;
    text[1] = 0;
    return text;
  }
  for (const NamedSym& n : kNames) {
    if (n.sym == keysym) {
      strcpy(text, n.name);
      return text;
    }
  }
  if (keysym >= XK_F1 && keysym <= XK_F35) {
    snprintf(text, sizeof text, "F%lu", keysym - XK_F1 + 1);
    return text;
  }
  return nullptr;
}

KeySym XStringToKeysym(const char* name) {
  if (!name || !name[0]) return 0;
  if (!name[1]) return (unsigned char)name[0];
  // Built once (the initialisation of a local static is thread-safe), read-only afterwards.
  static const std::unordered_map<std::string, KeySym> table = [] {
    std::unordered_map<std::string, KeySym> t;
    for (const NamedSym& n : kNames) t.emplace(n.name, n.sym);
    t.emplace("space", XK_space);
    return t;
  }();
  auto it = table.find(name);
  return it == table.end() ? 0 : it->second;
}
