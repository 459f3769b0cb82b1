// Colours of the single 24-bit TrueColor visual: a pixel is 0x00RRGGBB and allocating never
// fails; X's 16-bit channels map to and from the pixel's bytes. Twelve names are known.
#include "x11_win32/internal.h"

#include <cstring>

namespace {

const std::map<std::string, unsigned long>& named_colours() {
  static const std::map<std::string, unsigned long> table = {
      {"black", 0x000000}, {"white", 0xffffff},  {"red", 0xff0000},    {"green", 0x00ff00},
      {"blue", 0x0000ff},  {"yellow", 0xffff00}, {"cyan", 0x00ffff},   {"magenta", 0xff00ff},
      {"gray", 0x808080},  {"grey", 0x808080},   {"orange", 0xffa500}, {"purple", 0x800080},
  };
  return table;
}

void set_from_pixel(XColor* colour, unsigned long pixel) {
  colour->pixel = pixel;
  colour->red = static_cast<unsigned short>(((pixel >> 16) & 255) * 257);
  colour->green = static_cast<unsigned short>(((pixel >> 8) & 255) * 257);
  colour->blue = static_cast<unsigned short>((pixel & 255) * 257);
}

}  // namespace

Status XAllocColor(Display*, Colormap, XColor* colour) {
  if (!colour) return 0;
  colour->pixel = static_cast<unsigned long>(colour->red >> 8) << 16 |
                  static_cast<unsigned long>(colour->green >> 8) << 8 |
                  static_cast<unsigned long>(colour->blue >> 8);
  return 1;
}

int XQueryColor(Display*, Colormap, XColor* colour) {
  if (!colour) return 0;
  set_from_pixel(colour, colour->pixel);
  return 1;
}

Status XAllocNamedColor(Display*, Colormap, const char* name, XColor* screen_def,
                        XColor* exact_def) {
  const auto& table = named_colours();
  auto it = name ? table.find(name) : table.end();
  const bool found = it != table.end();
  for (XColor* out : {screen_def, exact_def})
    if (out) set_from_pixel(out, found ? it->second : 0);
  return found ? 1 : 0;
}
