// Keyboard translation of the Win32 Xlib layer: virtual keys to keysyms, the queries that
// read the text and keysym the window procedure recorded per key event, keysym names, and
// how long those records are kept.
#include "keys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

constexpr unsigned long kKeysymSlot = 0x80000000UL;  // keysym entries sit 2^31 above the serial

// How many taken key events keep their entries: the application looks an event up right after
// taking it, so a short history is plenty and the table stays bounded.
constexpr size_t kKeptTaken = 64;

std::deque<unsigned long>& taken_serials() {
  static std::deque<unsigned long> taken;
  return taken;
}

bool is_key_event(const XEvent& e) { return e.type == KeyPress || e.type == KeyRelease; }

void forget(unsigned long serial) {
  g_key_text.erase(serial);
  g_key_text.erase(serial + kKeysymSlot);
}

struct SymRow {
  unsigned vk;
  KeySym shifted;  // while Shift is down
  KeySym plain;
};

// Keys whose keysym does not depend on the layout's letters and digits.
const SymRow kSymRows[] = {
    {VK_BACK, 0xFF08, 0xFF08},     {VK_TAB, 0xFE20, 0xFF09},     {VK_SHIFT, 0xFFE1, 0xFFE1},
    {VK_CONTROL, 0xFFE3, 0xFFE3},  {VK_MENU, 0xFFE9, 0xFFE9},    {VK_CAPITAL, 0xFFE5, 0xFFE5},
    {VK_ESCAPE, 0xFF1B, 0xFF1B},   {VK_SPACE, 0x20, 0x20},       {VK_PRIOR, 0xFF55, 0xFF55},
    {VK_NEXT, 0xFF56, 0xFF56},     {VK_END, 0xFF57, 0xFF57},     {VK_HOME, 0xFF50, 0xFF50},
    {VK_LEFT, 0xFF51, 0xFF51},     {VK_UP, 0xFF52, 0xFF52},      {VK_RIGHT, 0xFF53, 0xFF53},
    {VK_DOWN, 0xFF54, 0xFF54},     {VK_INSERT, 0xFF63, 0xFF63},  {VK_DELETE, 0xFFFF, 0xFFFF},
    {VK_MULTIPLY, 0xFFAA, 0xFFAA}, {VK_ADD, 0xFFAB, 0xFFAB},     {VK_SUBTRACT, 0xFFAD, 0xFFAD},
    {VK_DECIMAL, 0xFFAE, 0xFFAE},  {VK_DIVIDE, 0xFFAF, 0xFFAF},  {VK_OEM_1, 0x3A, 0x3B},
    {VK_OEM_PLUS, 0x2B, 0x3D},     {VK_OEM_COMMA, 0x3C, 0x2C},   {VK_OEM_MINUS, 0x5F, 0x2D},
    {VK_OEM_PERIOD, 0x3E, 0x2E},   {VK_OEM_2, 0x3F, 0x2F},       {VK_OEM_3, 0x7E, 0x60},
    {VK_OEM_4, 0x7B, 0x5B},        {VK_OEM_5, 0x7C, 0x5C},       {VK_OEM_6, 0x7D, 0x5D},
    {VK_OEM_7, 0x22, 0x27},
};

struct NamedSym {
  const char* name;
  KeySym sym;
};

const NamedSym kNames[] = {
    {"BackSpace", 0xFF08}, {"Tab", 0xFF09},       {"Return", 0xFF0D},    {"Escape", 0xFF1B},
    {"Home", 0xFF50},      {"Left", 0xFF51},      {"Up", 0xFF52},        {"Right", 0xFF53},
    {"Down", 0xFF54},      {"Page_Up", 0xFF55},   {"Page_Down", 0xFF56}, {"End", 0xFF57},
    {"Insert", 0xFF63},    {"Delete", 0xFFFF},
};

// The stored keysym of the event, or 0.
KeySym stored_keysym(unsigned long serial) {
  auto it = g_key_text.find(serial + kKeysymSlot);
  return it == g_key_text.end() ? 0 : (KeySym)strtoul(it->second.c_str(), nullptr, 10);
}

}  // namespace

KeySym keysym_for_vk(unsigned vk, bool shift, bool caps, bool extended) {
  if (vk == VK_RETURN) return extended ? 0xFF8D : 0xFF0D;
  if (vk >= '0' && vk <= '9') return vk;
  if (vk >= 'A' && vk <= 'Z') return shift != caps ? vk : vk + 32;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return vk + 0xFF50;
  if (vk >= VK_F1 && vk <= VK_F24) return vk + 0xFF4E;
  for (const SymRow& r : kSymRows)
    if (r.vk == vk) return shift ? r.shifted : r.plain;
  return 0;
}

void key_text_record(unsigned long serial, const std::string* text, KeySym keysym) {
  if (text) g_key_text[serial] = *text;
  g_key_text[serial + kKeysymSlot] = std::to_string(keysym);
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
  if (!event) return 0;
  Lock lock(g_mu);
  if (keysym) *keysym = stored_keysym(event->serial);
  auto it = g_key_text.find(event->serial);
  if (it == g_key_text.end() || !buffer || size <= 0) return 0;
  size_t n = std::min((size_t)size, it->second.size());
  memcpy(buffer, it->second.data(), n);
  return (int)n;
}

KeySym XLookupKeysym(XKeyEvent* event, int) {
  if (!event) return 0;
  Lock lock(g_mu);
  return stored_keysym(event->serial);
}

char* XKeysymToString(KeySym keysym) {
  thread_local char text[16];
  if (keysym >= 32 && keysym <= 126) {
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
  if (keysym >= 0xFFBE && keysym <= 0xFFE0) {
    snprintf(text, sizeof text, "F%lu", keysym - 0xFFBD);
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
    t.emplace("space", 32);
    return t;
  }();
  auto it = table.find(name);
  return it == table.end() ? 0 : it->second;
}
