// Inside the Win32 Xlib layer, between the window procedure (events.cpp) and the keyboard
// queries (keyboard.cpp): the virtual-key table and the lifetime of the per-event key texts.
#pragma once

#include "internal.h"

#include <cstddef>

// The keysym of a virtual key (US symbols whatever the layout), or 0 for a key outside the
// table. `shift`: a Shift key is down; `caps`: Caps Lock is on; `extended`: bit 24 of the key
// message's lparam (keypad Enter).
KeySym keysym_for_vk(unsigned vk, bool shift, bool caps, bool extended);

// Stores the entries of the key event with `serial`: its text (a press; null for a release)
// and its keysym.
void key_text_record(unsigned long serial, const std::string* text, KeySym keysym);
// An event left the queue for the application: the entries of key events taken long enough
// before it are dropped, so that typing for hours keeps the table small.
void key_text_taken(const XEvent& event);
// An event was discarded without reaching the application: its entries go at once.
void key_text_dropped(const XEvent& event);
// How many entries the table holds (for tests).
size_t key_text_entries();
