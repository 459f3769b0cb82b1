// The style registry: registration through the colour and font caches, lookup by name.
#include "quelt/xf/style.h"

#include <cstdio>
#include <utility>

#include "quelt/xf/caches.h"

SStyle_Manager::~SStyle_Manager() { styles.clear(); }

void SStyle_Manager::add_style_ex(std::string name, Srgb bg, Srgb active_bg, Srgb border, Srgb fg,
                                  int radius, int border_width, std::string font) {
  SStyle s;
  s.name = std::move(name);
  s.bg = xf::alloc_color_cached(display, screen, bg.r, bg.g, bg.b);
  s.active_bg = xf::alloc_color_cached(display, screen, active_bg.r, active_bg.g, active_bg.b);
  s.border = xf::alloc_color_cached(display, screen, border.r, border.g, border.b);
  s.fg = xf::alloc_color_cached(display, screen, fg.r, fg.g, fg.b);
  s.bg_rgb = bg;
  s.active_bg_rgb = active_bg;
  s.border_rgb = border;
  s.fg_rgb = fg;
  s.has_rgb = true;
  s.radius = radius;
  s.border_width = border_width;
  if (!font.empty()) s.font = xf::load_font_cached(display, font);
  for (const char* fallback : {"fixed", "helvetica"}) {
    if (s.font) break;
    s.font = xf::load_font_cached(display, fallback);
  }
  if (!s.font) {
    std::string tried = font.empty() ? std::string() : font + ", ";
    // Standard error: standard output carries the application's report blocks.
    std::fprintf(stderr, "Failed to load any font (tried: %sfixed, helvetica)\n", tried.c_str());
    return;
  }
  styles.push_back(std::move(s));
}

SStyle SStyle_Manager::resolve(const std::string& name) {
  if (!name.empty()) {
    for (const SStyle& s : styles) {
      if (s.name == name) return s;
    }
  }
  if (styles.empty()) return SStyle();
  if (default_index < 0 || default_index >= static_cast<int>(styles.size())) default_index = 0;
  return styles[static_cast<std::size_t>(default_index)];
}

namespace xf {
int font_height(const SStyle& style) {
  return style.font ? style.font->ascent + style.font->descent : 0;
}
}  // namespace xf
