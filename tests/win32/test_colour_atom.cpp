// Colours of the one TrueColor visual and atoms of the Win32 Xlib layer.
#include "win32_fixture.h"

#include <cstring>

namespace {

// Atoms are never removed, so a new atom is always 100 plus the number made before it.
TEST(Win32Atoms, NumberedFromOneHundredInOrderOfFirstUse) {
  const Atom first = static_cast<Atom>(100 + g_atoms.size());
  EXPECT_EQ(XInternAtom(nullptr, "QUELT_FIRST", False), first);
  EXPECT_EQ(XInternAtom(nullptr, "QUELT_SECOND", False), first + 1);
  EXPECT_EQ(XInternAtom(nullptr, "QUELT_FIRST", False), first);
  EXPECT_EQ(XInternAtom(nullptr, "QUELT_FIRST", True), first);
  EXPECT_EQ(g_atoms.size(), g_atom_names.size());
  // Every atom of the process lies in 100 .. 100 + count - 1.
  for (const auto& entry : g_atom_names) {
    EXPECT_GE(entry.first, 100u);
    EXPECT_LT(entry.first, 100u + g_atom_names.size());
  }
}

TEST(Win32Atoms, OnlyIfExistsCreatesNothing) {
  EXPECT_EQ(XInternAtom(nullptr, "QUELT_LATER", True), 0u);
  EXPECT_EQ(XInternAtom(nullptr, "QUELT_LATER", True), 0u);
  const Atom created = XInternAtom(nullptr, "QUELT_LATER", False);
  EXPECT_GE(created, 100u);
  EXPECT_EQ(XInternAtom(nullptr, "QUELT_LATER", True), created);
}

TEST(Win32Atoms, NamesRoundTripAndUnknownAtomsHaveNone) {
  const Atom a = XInternAtom(nullptr, "WM_DELETE_WINDOW", False);
  char* name = XGetAtomName(nullptr, a);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "WM_DELETE_WINDOW");
  EXPECT_EQ(XFree(name), 1);
  EXPECT_EQ(XGetAtomName(nullptr, 0), nullptr);
  EXPECT_EQ(XGetAtomName(nullptr, 99), nullptr);
  EXPECT_EQ(XGetAtomName(nullptr, 999999), nullptr);
}

TEST(Win32Colours, AllocTakesHighBytesAndQueryWidensThem) {
  XColor c;
  std::memset(&c, 0, sizeof c);
  c.red = 0xFFFF;
  c.green = 0x8000;
  c.blue = 0x00FF;
  ASSERT_EQ(XAllocColor(nullptr, 1, &c), 1);
  EXPECT_EQ(c.pixel, 0xFF8000u);
  EXPECT_EQ(c.red, 0xFFFF);  // channels are left as given
  EXPECT_EQ(c.blue, 0x00FF);
  XColor q;
  std::memset(&q, 0, sizeof q);
  q.pixel = 0xFF8000;
  ASSERT_EQ(XQueryColor(nullptr, 1, &q), 1);
  EXPECT_EQ(q.red, 0xFFFF);
  EXPECT_EQ(q.green, 0x8080);
  EXPECT_EQ(q.blue, 0x0000);
  EXPECT_EQ(XAllocColor(nullptr, 1, nullptr), 0);
  EXPECT_EQ(XQueryColor(nullptr, 1, nullptr), 0);
}

TEST(Win32Colours, NamedColoursMatchExactly) {
  struct Case {
    const char* name;
    int found;
    unsigned long pixel;
  };
  const Case cases[] = {
      {"black", 1, 0x000000}, {"white", 1, 0xFFFFFF},   {"red", 1, 0xFF0000},
      {"green", 1, 0x00FF00}, {"blue", 1, 0x0000FF},    {"yellow", 1, 0xFFFF00},
      {"cyan", 1, 0x00FFFF},  {"magenta", 1, 0xFF00FF}, {"gray", 1, 0x808080},
      {"grey", 1, 0x808080},  {"orange", 1, 0xFFA500},  {"purple", 1, 0x800080},
      {"Red", 0, 0},          {"navy", 0, 0},           {nullptr, 0, 0},
  };
  for (const Case& k : cases) {
    XColor screen, exact;
    std::memset(&screen, 0x55, sizeof screen);
    std::memset(&exact, 0x55, sizeof exact);
    const char* label = k.name ? k.name : "(null)";
    EXPECT_EQ(XAllocNamedColor(nullptr, 1, k.name, &screen, &exact), k.found) << label;
    for (const XColor* c : {&screen, &exact}) {
      EXPECT_EQ(c->pixel, k.pixel) << label;
      EXPECT_EQ(c->red, ((k.pixel >> 16) & 255) * 257) << label;
      EXPECT_EQ(c->green, ((k.pixel >> 8) & 255) * 257) << label;
      EXPECT_EQ(c->blue, (k.pixel & 255) * 257) << label;
    }
  }
  XColor only;
  EXPECT_EQ(XAllocNamedColor(nullptr, 1, "orange", &only, nullptr), 1);
  EXPECT_EQ(only.pixel, 0xFFA500u);
  EXPECT_EQ(XAllocNamedColor(nullptr, 1, "orange", nullptr, nullptr), 1);
}

}  // namespace
