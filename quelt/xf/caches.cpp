// Font, text-width and colour caches over XLoadQueryFont, XTextWidth and XAllocColor.
#include "quelt/xf/caches.h"

#include <cstdint>
#include <cstring>

#include "quelt/xf/caches_internal.h"
#include "quelt/xf/env_switch.h"

namespace xf {

int& no_cache() { return env_once_state(EnvOnce::kNoCache); }

bool caching_enabled() { return env_once(EnvOnce::kNoCache) == kCachingOn; }

FontCache& font_cache() {
  static FontCache cache;
  return cache;
}

TextWidthCache& text_width_cache() {
  static TextWidthCache cache;
  return cache;
}

ColorCache& color_cache() {
  static ColorCache cache;
  return cache;
}

XFontStruct* load_font_cached(Display* display, const std::string& name) {
  if (name.empty()) return nullptr;
  if (!caching_enabled()) return XLoadQueryFont(display, name.c_str());
  FontCache& cache = font_cache();
  auto key = std::make_pair(display, name);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  XFontStruct* font = XLoadQueryFont(display, name.c_str());
  if (font) cache.emplace(std::move(key), font);  // failures are retried next time
  return font;
}

int text_width_cached(XFontStruct* font, const std::string& text) {
  if (!font) return 8 * static_cast<int>(text.size());
  if (!caching_enabled()) return XTextWidth(font, text.data(), static_cast<int>(text.size()));
  // Keyed by the server font id, so two structures of one font share entries.
  std::string key = std::to_string(static_cast<std::uint32_t>(font->fid));
  key.push_back('\0');
  key.append(text);
  TextWidthCache& cache = text_width_cache();
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const int width = XTextWidth(font, text.data(), static_cast<int>(text.size()));
  if (cache.size() > kTextWidthCacheLimit) cache.clear();
  cache.emplace(std::move(key), width);
  return width;
}

unsigned long alloc_color_cached(Display* display, int screen, int r, int g, int b) {
  const bool cached = caching_enabled();
  const unsigned rgb = static_cast<unsigned>(r & 255) << 16 | static_cast<unsigned>(g & 255) << 8 |
                       static_cast<unsigned>(b & 255);
  const auto key = std::make_tuple(display, screen, rgb);
  if (cached) {
    auto it = color_cache().find(key);
    if (it != color_cache().end()) return it->second;
  }
  XColor color;
  std::memset(&color, 0, sizeof color);
  color.red = static_cast<unsigned short>((r & 255) * 256);
  color.green = static_cast<unsigned short>((g & 255) * 256);
  color.blue = static_cast<unsigned short>((b & 255) * 256);
  color.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(display, DefaultColormap(display, screen), &color)) {
    return BlackPixel(display, screen);  // not stored: retried next time
  }
  if (cached) color_cache()[key] = color.pixel;
  return color.pixel;
}

}  // namespace xf
