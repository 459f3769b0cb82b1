// Process-wide caches of fonts (by display and name), text widths (by font id and string)
// and colour pixels (by display, screen and RGB). QUELT_NO_CACHE = "1" or "on" turns all
// three off for the run. Cached fonts and pixels are never released.
#pragma once
#include <X11/Xlib.h>

#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace xf {

// Tri-state switch: -1 not yet decided, 0 caches on, 1 caches off.
int& no_cache();
// Decides the switch on first use; true when caching is on.
bool caching_enabled();

using FontCache = std::map<std::pair<Display*, std::string>, XFontStruct*>;
using TextWidthCache = std::unordered_map<std::string, int>;
using ColorCache = std::map<std::tuple<Display*, int, unsigned>, unsigned long>;

FontCache& font_cache();
TextWidthCache& text_width_cache();
ColorCache& color_cache();

// The text width cache is emptied when a miss finds more than this many entries.
constexpr std::size_t kTextWidthCacheLimit = 8192;

// XLoadQueryFont through the cache; null for an empty name or a font that does not load.
XFontStruct* load_font_cached(Display* display, const std::string& name);
// Width of `text` in pixels; 8 pixels per byte without a font.
int text_width_cached(XFontStruct* font, const std::string& text);
// A pixel for (r, g, b), low 8 bits of each; the screen's black pixel when allocation fails.
unsigned long alloc_color_cached(Display* display, int screen, int r, int g, int b);

}  // namespace xf
