// Named styles: four colours (as pixels and as Srgb triples), a corner radius, an outline
// width and a font, kept in the registry SStyle_Manager that every widget receives.
// Pixels and fonts come from the caches of caches.h and are never freed by a style.
#pragma once
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "quelt/xf/srgb.h"

struct SStyle {
  unsigned long bg = 0;         // background / fill
  unsigned long active_bg = 0;  // background of the active (pressed) state
  unsigned long border = 0;     // outline and focus frame
  unsigned long fg = 0;         // text
  Srgb bg_rgb;
  Srgb active_bg_rgb;
  Srgb border_rgb;
  Srgb fg_rgb;
  bool has_rgb = false;         // the four Srgb fields hold the style's colours
  int radius = 0;               // corner radius of the plain rounded fill and outline
  int border_width = 1;         // outline line width in pixels
  XFontStruct* font = nullptr;  // owned by the font cache
  std::string name;
};

class SStyle_Manager {
 public:
  std::vector<SStyle> styles;  // registration order; the first of equal names wins
  Display* display = nullptr;  // used for colour and font allocation
  Window window = 0;           // the application window, kept for the widgets
  int screen = 0;              // screen whose default colormap receives the colours
  GC gc = nullptr;             // the application's GC, kept for the widgets
  int default_index = 0;       // style returned for empty or unknown names

  ~SStyle_Manager();

  // Registers a style; a style whose font (and both fallbacks) cannot be loaded is not added.
  void add_style_ex(std::string name, Srgb bg, Srgb active_bg, Srgb border, Srgb fg, int radius,
                    int border_width, std::string font);
  // A copy of the style named `name`, else of the default style (repairing default_index),
  // else the empty style.
  SStyle resolve(const std::string& name);
};

namespace xf {
// Ascent + descent of the style's font, 0 without a font.
int font_height(const SStyle& style);
}  // namespace xf
