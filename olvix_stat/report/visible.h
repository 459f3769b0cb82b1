// Strings from outside (process names, paths, setting words, arguments) made safe for a
// terminal: the one place every text output passes them through, and the columns such a
// string takes once shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// s with control bytes (C0, DEL, the C1 range), bytes that are not valid UTF-8 written as
// \xHH, and the bidirectional controls as \uHHHH; every other character (spaces, backslashes,
// valid UTF-8) kept as it is.
std::string visible(std::string_view s);

// The terminal columns of a string made visible: one per character, two for a wide one
// (East Asian wide and fullwidth forms, emoji), none for a combining mark.
size_t shown_width(std::string_view visible_text);

// The longest start of a visible string that takes at most `columns`, cut between characters.
std::string shown_prefix(std::string_view visible_text, size_t columns);
