// Process-wide caches of fonts (by display and name), text widths (by font id and string)
// and colour pixels (by display, screen and RGB). QUELT_NO_CACHE = "1" or "on" turns all
// three off for the run. Cached fonts and pixels are never released.
#pragma once
#include <X11/Xlib.h>

#include <string>

namespace xf {

// XLoadQueryFont through the cache; null for an empty name or a font that does not load.
XFontStruct* load_font_cached(Display* display, const std::string& name);
// Width of `text` in pixels; 8 pixels per byte without a font.
int text_width_cached(XFontStruct* font, const std::string& text);
// A pixel for (r, g, b), low 8 bits of each; the screen's black pixel when allocation fails.
unsigned long alloc_color_cached(Display* display, int screen, int r, int g, int b);

}  // namespace xf
