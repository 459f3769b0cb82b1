// Strings from outside (process names, paths, file words) made safe for a terminal: control
// bytes and bytes that are not valid UTF-8 shown as \xNN, and their width in columns.
#pragma once

#include <string>
#include <string_view>

// s with every control byte (C0, DEL, and C1 characters) and every byte that is not part of a
// valid UTF-8 character written as \xNN. Without utf8 every byte above 0x7f is written so too.
std::string terminal_visible(std::string_view s, bool utf8);

// The columns a visible string takes (UTF-8 characters by wcwidth, at least one each).
size_t display_width(std::string_view s);

// s cut to at most `columns` columns, never inside a character.
std::string fit_columns(std::string_view s, size_t columns);
