// Freeing the fonts the toolkit's font cache holds for one connection, for tests that close
// their display before the process ends (the cache keeps fonts for the life of a program).
#pragma once
#include <X11/Xlib.h>

namespace qtest {

// Frees the cached fonts of `d` and forgets them with every cached width, before `d` closes.
void release_cached_fonts(Display* d);

}  // namespace qtest
