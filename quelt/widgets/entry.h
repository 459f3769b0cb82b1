// GtkEntry: a one-line text field with a horizontally scrolling text, a caret and a
// selection, a placeholder, masking and input filters. The creator assigns the head fields
// (display, styles, rectangle); the event loop hands it keys, motion and releases.
#pragma once
#include <functional>
#include <string>

#include "quelt/widgets/widget.h"

class GtkEntry : public QueltWidgetHead {
 public:
  std::string placeholder = "Type here...";
  int cursor;          // caret, a byte index 0..length
  int anchor;          // other end of the selection; none while equal to cursor
  int scroll = 0;      // horizontal scroll in pixels, never negative
  int max_length = 0;  // 0 or less: no limit
  bool editable = true;
  bool masked = false;  // draw every byte as "*"
  bool reveal = false;  // draw the real text even when masked
  int align = 0;        // 0 left, 1 centred, 2 or more right (while the text is narrower)
  int case_mode = 0;    // 0 keep, 1 upper, 2 lower
  bool digits_only = false;
  bool hide_selection = false;   // no selection drawn while not focused
  bool select_on_click = false;  // a press selects the whole text
  bool dragging = false;         // button 1 went down in the entry and is still down
  bool caret_visible = true;
  Srgb bg_color;
  Srgb disabled_bg_color;
  Srgb focus_color;
  Srgb selection_color;
  Srgb placeholder_color;
  Srgb disabled_color;
  Srgb caret_color;
  std::function<void()> on_change;    // after every editing key that reached the text
  std::function<void()> on_activate;  // Return or keypad Enter

  // Every field at its default; colours from the active theme as of now.
  GtkEntry();

  int char_x(int i);
  int text_x();
  int ensure_cursor_visible();
  void set_text(std::string s);
  bool on_button_press(int x, int y, unsigned button);
  // The editing rules for a key (keysym and the text it produced). False when the key is not
  // the entry's; also false while the entry is not focused or not enabled.
  bool on_key(unsigned long keysym, const char* key_text);
  // Pointer motion: while dragging, the caret follows the pointer and the anchor stays.
  bool on_motion(int x, int y);
  // A button-1 release ends a drag; true when one was ended.
  bool on_button_release(int x, int y, unsigned button);
  void draw();
  // The draw paints the whole box; its outlines reach one pixel past it.
  int painted_margin() const { return 1; }

  // Caret position nearest to window x (ties go to the lower index).
  int index_at(int x);
  // Room left free on both sides of the text.
  static int inset();

 private:
  bool filter_byte(char& c) const;
  void delete_selection();
  void finish_edit();
};
