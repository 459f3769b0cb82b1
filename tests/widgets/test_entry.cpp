// GtkEntry without a display (8 pixels per byte, inset 8): defaults, caret placement by
// mouse, the editing rules, the input filters, set_text and scrolling.
#include <gtest/gtest.h>

#include <string>

#include "quelt/widgets/entry.h"
#include "tests/widgets/logic_support.h"

namespace {

// A 100 x 30 entry at (10, 0): text origin 18, usable width 84.
GtkEntry make_entry(const std::string& text) {
  GtkEntry e;
  e.x1 = 10;
  e.y1 = 0;
  e.x2 = 110;
  e.y2 = 30;
  e.text = text;
  e.cursor = e.anchor = static_cast<int>(text.size());
  e.focused = true;
  return e;
}

TEST(Entry, Defaults) {
  wtest::DesignGuard guard(false);
  quelt_theme_active_ref() = nullptr;
  GtkEntry e;
  EXPECT_EQ(e.class_name, "GtkEntry");
  EXPECT_EQ(e.text, "Sample text");
  EXPECT_EQ(e.placeholder, "Type here...");
  EXPECT_EQ(e.cursor, 11);
  EXPECT_EQ(e.anchor, 11);
  EXPECT_EQ(e.scroll, 0);
  EXPECT_TRUE(e.editable);
  EXPECT_TRUE(e.caret_visible);
  EXPECT_FALSE(e.focused);
  EXPECT_EQ(e.bg_color, (Srgb{255, 255, 255}));
  EXPECT_EQ(e.disabled_bg_color, (Srgb{235, 235, 235}));
  EXPECT_EQ(e.focus_color, (Srgb{60, 120, 200}));
  EXPECT_EQ(e.selection_color, (Srgb{180, 205, 245}));
  EXPECT_EQ(e.placeholder_color, (Srgb{150, 150, 150}));
  EXPECT_EQ(e.disabled_color, (Srgb{140, 140, 140}));
  EXPECT_EQ(e.caret_color, (Srgb{20, 20, 20}));

  quelt_theme_active_ref() = quelt_theme_find("github-light");
  GtkEntry t;
  EXPECT_EQ(t.bg_color, (Srgb{0xff, 0xff, 0xff}));
  EXPECT_EQ(t.disabled_bg_color, (Srgb{0xf6, 0xf8, 0xfa}));
  EXPECT_EQ(t.focus_color, (Srgb{0x09, 0x69, 0xda}));
  EXPECT_EQ(t.selection_color, (Srgb{0xdd, 0xf4, 0xff}));
  EXPECT_EQ(t.placeholder_color, (Srgb{0x59, 0x63, 0x6e}));
  EXPECT_EQ(t.caret_color, (Srgb{0x1f, 0x23, 0x28}));
}

TEST(Entry, InsetAndTextOrigin) {
  wtest::DesignGuard guard(false);
  GtkEntry e = make_entry("abcd");  // 32 pixels of text, slack 84 - 32 = 52
  EXPECT_EQ(GtkEntry::inset(), 8);
  EXPECT_EQ(e.char_x(-1), 0);
  EXPECT_EQ(e.char_x(2), 16);
  EXPECT_EQ(e.char_x(99), 32);
  EXPECT_EQ(e.text_x(), 18);
  e.align = 1;
  EXPECT_EQ(e.text_x(), 18 + 26);
  e.align = 5;
  EXPECT_EQ(e.text_x(), 18 + 52);
  e.text = "";
  EXPECT_EQ(e.text_x(), 18);  // an empty text is never aligned
  e.text = std::string(20, 'x');  // wider than the box: no slack
  EXPECT_EQ(e.text_x(), 18);
  xf::design_ref().enabled = true;
  EXPECT_EQ(GtkEntry::inset(), 14);  // lround(16 x 0.9), the font plays no part
  xf::design_ref().base_radius = 60;
  EXPECT_EQ(GtkEntry::inset(), 36);  // capped at 40 x 0.9
}

TEST(Entry, CaretByMouse) {
  wtest::DesignGuard guard(false);
  struct Case {
    int x;
    int cursor;
  } cases[] = {
      {11, 0},   // inside the box, left of the text
      {18, 0},   {21, 0},  {22, 0},  // 22 is halfway between 0 and 1: the lower index
      {23, 1},   {30, 1},  {38, 2},  // 38 is halfway between 1 (26) and 2 (34)
      {49, 4},   {109, 4},           // far right of the text: the end
  };
  for (const Case& c : cases) {
    GtkEntry e = make_entry("abcd");
    e.focused = false;
    e.caret_visible = false;
    EXPECT_TRUE(e.on_button_press(c.x, 15, 1)) << c.x;
    EXPECT_EQ(e.cursor, c.cursor) << c.x;
    EXPECT_EQ(e.anchor, c.cursor) << c.x;
    EXPECT_TRUE(e.focused);
    EXPECT_TRUE(e.caret_visible);
    EXPECT_TRUE(e.dragging);
  }
  GtkEntry e = make_entry("abcd");
  e.focused = false;
  EXPECT_FALSE(e.on_button_press(150, 15, 1));  // outside
  EXPECT_FALSE(e.on_button_press(30, 15, 3));   // not button 1
  e.enabled = false;
  EXPECT_FALSE(e.on_button_press(30, 15, 1));
  EXPECT_FALSE(e.focused);
  EXPECT_FALSE(e.dragging);
}

TEST(Entry, SelectOnClickAndDrag) {
  wtest::DesignGuard guard(false);
  GtkEntry e = make_entry("abcdef");
  e.select_on_click = true;
  ASSERT_TRUE(e.on_button_press(30, 15, 1));
  EXPECT_EQ(e.anchor, 0);
  EXPECT_EQ(e.cursor, 6);

  GtkEntry d = make_entry("abcdef");
  ASSERT_TRUE(d.on_button_press(26, 15, 1));  // caret at 1
  EXPECT_TRUE(d.on_motion(50, 15));            // pointer over position 4
  EXPECT_EQ(d.anchor, 1);
  EXPECT_EQ(d.cursor, 4);
  EXPECT_FALSE(d.on_button_release(50, 15, 3));
  EXPECT_TRUE(d.dragging);
  EXPECT_TRUE(d.on_button_release(50, 15, 1));
  EXPECT_FALSE(d.dragging);
  EXPECT_FALSE(d.on_motion(18, 15));  // no drag: the caret stays
  EXPECT_EQ(d.cursor, 4);
}

// Every editing key from a start state: the text, caret and anchor after it, whether the
// entry consumed it and how often on_change ran.
TEST(Entry, EditingRules) {
  wtest::DesignGuard guard(false);
  enum Flag { kNone = 0, kDigits = 1, kUpper = 2, kLower = 4, kMax4 = 8, kReadOnly = 16 };
  struct Case {
    const char* what;
    const char* text;
    int cursor, anchor;
    unsigned long keysym;
    const char* key_text;
    int flags;
    const char* after;
    int cursor_after, anchor_after;
    bool consumed;
    int changes;
    int activations;
  } cases[] = {
      {"Return", "abc", 1, 1, XK_Return, "\r", kNone, "abc", 1, 1, true, 0, 1},
      {"keypad Enter", "abc", 1, 1, XK_KP_Enter, "\r", kNone, "abc", 1, 1, true, 0, 1},
      {"Left", "abc", 2, 2, XK_Left, "", kNone, "abc", 1, 1, true, 0, 0},
      {"Left at 0", "abc", 0, 0, XK_Left, "", kNone, "abc", 0, 0, true, 0, 0},
      {"Left collapses to lo", "abcdef", 4, 1, XK_Left, "", kNone, "abcdef", 1, 1, true, 0, 0},
      {"Left collapses (reversed)", "abcdef", 1, 4, XK_Left, "", kNone, "abcdef", 1, 1, true, 0, 0},
      {"Right", "abc", 1, 1, XK_Right, "", kNone, "abc", 2, 2, true, 0, 0},
      {"Right at end", "abc", 3, 3, XK_Right, "", kNone, "abc", 3, 3, true, 0, 0},
      {"Right collapses to hi", "abcdef", 1, 4, XK_Right, "", kNone, "abcdef", 4, 4, true, 0, 0},
      {"Home", "abc", 2, 1, XK_Home, "", kNone, "abc", 0, 0, true, 0, 0},
      {"End", "abc", 0, 1, XK_End, "", kNone, "abc", 3, 3, true, 0, 0},
      {"caret keys when read-only", "abc", 2, 2, XK_Left, "", kReadOnly, "abc", 1, 1, true, 0, 0},
      {"BackSpace", "abc", 2, 2, XK_BackSpace, "\b", kNone, "ac", 1, 1, true, 1, 0},
      {"BackSpace at 0", "abc", 0, 0, XK_BackSpace, "\b", kNone, "abc", 0, 0, true, 0, 0},
      {"BackSpace selection", "abcdef", 4, 1, XK_BackSpace, "\b", kNone, "aef", 1, 1, true, 1, 0},
      {"BackSpace read-only", "abc", 2, 2, XK_BackSpace, "\b", kReadOnly, "abc", 2, 2, false, 0, 0},
      {"Delete", "abc", 1, 1, XK_Delete, "", kNone, "ac", 1, 1, true, 1, 0},
      {"Delete at end", "abc", 3, 3, XK_Delete, "", kNone, "abc", 3, 3, true, 0, 0},
      {"Delete selection", "abcdef", 1, 4, XK_Delete, "", kNone, "aef", 1, 1, true, 1, 0},
      {"type", "abc", 1, 1, 'x', "x", kNone, "axbc", 2, 2, true, 1, 0},
      {"type several bytes", "ab", 2, 2, 'x', "xyz", kNone, "abxyz", 5, 5, true, 1, 0},
      {"type replaces selection", "abcdef", 1, 4, 'x', "x", kNone, "axef", 2, 2, true, 1, 0},
      {"type skips control bytes", "", 0, 0, 'x', "x\ty", kNone, "xy", 2, 2, true, 1, 0},
      {"type into full entry", "abcd", 4, 4, 'x', "x", kMax4, "abcd", 4, 4, true, 1, 0},
      {"type stops at max_length", "ab", 2, 2, 'x', "xyz", kMax4, "abxy", 4, 4, true, 1, 0},
      {"full entry, selection replaced", "abcd", 0, 2, 'x', "xyz", kMax4, "xycd", 2, 2, true, 1, 0},
      {"digits: letter inserts nothing", "12", 2, 2, 'a', "a", kDigits, "12", 2, 2, true, 1, 0},
      {"digits: digit", "12", 1, 1, '5', "5", kDigits, "152", 2, 2, true, 1, 0},
      {"upper case", "", 0, 0, 'a', "a", kUpper, "A", 1, 1, true, 1, 0},
      {"lower case", "", 0, 0, 'A', "Q", kLower, "q", 1, 1, true, 1, 0},
      {"space is printable", "ab", 1, 1, 0x20, " ", kNone, "a b", 2, 2, true, 1, 0},
      {"typing when read-only", "abc", 1, 1, 'x', "x", kReadOnly, "abc", 1, 1, false, 0, 0},
      {"non-printable text", "abc", 1, 1, XK_Shift_L, "", kNone, "abc", 1, 1, false, 0, 0},
      {"text starting with a control byte", "abc", 1, 1, 'x', "\x01x", kNone, "abc", 1, 1, false, 0, 0},
      {"Up is not the entry's", "abc", 1, 1, XK_Up, "", kNone, "abc", 1, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    GtkEntry e = make_entry(c.text);
    e.cursor = c.cursor;
    e.anchor = c.anchor;
    e.caret_visible = false;
    e.digits_only = c.flags & kDigits;
    e.case_mode = (c.flags & kUpper) ? 1 : (c.flags & kLower) ? 2 : 0;
    e.max_length = (c.flags & kMax4) ? 4 : 0;
    e.editable = !(c.flags & kReadOnly);
    int changes = 0, activations = 0;
    e.on_change = [&] { ++changes; };
    e.on_activate = [&] { ++activations; };
    EXPECT_EQ(e.on_key(c.keysym, c.key_text), c.consumed) << c.what;
    EXPECT_EQ(e.text, c.after) << c.what;
    EXPECT_EQ(e.cursor, c.cursor_after) << c.what;
    EXPECT_EQ(e.anchor, c.anchor_after) << c.what;
    EXPECT_EQ(changes, c.changes) << c.what;
    EXPECT_EQ(activations, c.activations) << c.what;
    EXPECT_TRUE(e.caret_visible) << c.what;
  }
}

TEST(Entry, KeysNeedFocusAndEnabled) {
  GtkEntry e = make_entry("abc");
  e.focused = false;
  EXPECT_FALSE(e.on_key('x', "x"));
  e.focused = true;
  e.enabled = false;
  EXPECT_FALSE(e.on_key('x', "x"));
  EXPECT_FALSE(e.on_key(XK_Left, ""));
  EXPECT_EQ(e.text, "abc");
  EXPECT_EQ(e.cursor, 3);
  e.enabled = true;
  EXPECT_FALSE(e.on_key('x', nullptr));  // no text: nothing to insert
}

TEST(Entry, SetTextFilters) {
  struct Case {
    int flags;  // 1 digits, 2 upper, 4 lower
    int max_length;
    const char* in;
    const char* out;
  } cases[] = {
      {1, 0, "12ab3", "123"},
      {2, 0, "abc-Z", "ABC-Z"},
      {4, 0, "AbC-z", "abc-z"},
      {0, 3, "abcdef", "abc"},
      {1, 2, "a1b2c3", "12"},
      {0, 0, "tab\there", "tab\there"},  // control bytes stay
      {0, -1, "no limit", "no limit"},
  };
  for (const Case& c : cases) {
    GtkEntry e = make_entry("old");
    int changes = 0;
    e.on_change = [&] { ++changes; };
    e.digits_only = c.flags & 1;
    e.case_mode = (c.flags & 2) ? 1 : (c.flags & 4) ? 2 : 0;
    e.max_length = c.max_length;
    e.cursor = 0;
    e.anchor = 1;
    e.scroll = 40;
    e.set_text(c.in);
    EXPECT_EQ(e.text, c.out) << c.in;
    EXPECT_EQ(e.cursor, static_cast<int>(e.text.size())) << c.in;
    EXPECT_EQ(e.anchor, e.cursor) << c.in;
    EXPECT_EQ(e.scroll, 0) << c.in;  // every result fits the 84-pixel width
    EXPECT_EQ(changes, 0) << c.in;
  }
}

TEST(Entry, ScrollKeepsCaretVisible) {
  wtest::DesignGuard guard(false);
  GtkEntry e = make_entry("");
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(e.on_key('a' + i, std::string(1, 'a' + i).c_str()));
  // The caret is 96 pixels into the text; the usable width is 84.
  EXPECT_EQ(e.scroll, 12);
  EXPECT_EQ(e.text_x() + e.char_x(e.cursor) - e.scroll, 10 + 100 - 8);
  e.on_key(XK_Left, "");  // moving left inside the visible part leaves the scroll
  EXPECT_EQ(e.scroll, 12);
  e.on_key(XK_Home, "");
  EXPECT_EQ(e.scroll, 0);
  e.on_key(XK_End, "");
  EXPECT_EQ(e.scroll, 12);
  e.set_text(std::string(30, 'z'));
  EXPECT_EQ(e.scroll, 240 - 84);
  // A press maps through the scroll: 156 pixels into the text lies halfway between
  // positions 19 (152) and 20 (160), and the tie goes to 19, which then scrolls into view.
  ASSERT_TRUE(e.on_button_press(18, 15, 1));
  EXPECT_EQ(e.cursor, 19);
  EXPECT_EQ(e.scroll, 152);
}

}  // namespace
