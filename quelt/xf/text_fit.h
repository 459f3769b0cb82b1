// Shortening a string to a pixel width, ending it with "..." where there is room for it.
#pragma once
#include <string>

#include "quelt/xf/style.h"

namespace xf {

// `text` cut byte by byte from the end until it fits max_width with the style's font.
std::string fit_text(const SStyle& style, const std::string& text, int max_width);

}  // namespace xf
