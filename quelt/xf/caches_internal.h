// The state behind the resource caches, for caches.cpp and the tests that look into it: the
// QUELT_NO_CACHE switch and the three maps, each a function-local static behind its accessor.
#pragma once
#include <X11/Xlib.h>

#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "quelt/xf/env_switch.h"

namespace xf {

// Values of no_cache(), which QUELT_NO_CACHE decides once, at the first call that needs it.
constexpr int kCacheUndecided = kEnvUndecided;
constexpr int kCachingOn = 0;   // the caches are used
constexpr int kCachingOff = 1;  // every call goes to Xlib
int& no_cache();
// Decides no_cache() if still undecided; true when caching is on.
bool caching_enabled();

using FontCache = std::map<std::pair<Display*, std::string>, XFontStruct*>;
using TextWidthCache = std::unordered_map<std::string, int>;
using ColorCache = std::map<std::tuple<Display*, int, unsigned>, unsigned long>;

FontCache& font_cache();
TextWidthCache& text_width_cache();
ColorCache& color_cache();

// The text width cache is emptied when a miss finds more than this many entries.
constexpr std::size_t kTextWidthCacheLimit = 8192;

}  // namespace xf
