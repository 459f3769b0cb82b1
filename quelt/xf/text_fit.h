// Shortening a string to a pixel width byte by byte: the one cutting rule, and fit_text, which
// ends the cut with "..." where there is room for it.
#pragma once
#include <string>

#include "quelt/xf/style.h"

namespace xf {

// `text` when it fits max_width with the style's font; else its longest prefix that fits with
// `suffix` appended, followed by suffix (suffix alone when no prefix fits, even if too wide).
std::string cut_to_fit(const SStyle& style, const std::string& text, int max_width,
                       const std::string& suffix);

// `text` cut byte by byte from the end until it fits max_width with the style's font: with
// "..." when that fits, without it when not, "" for a width of 0 or less.
std::string fit_text(const SStyle& style, const std::string& text, int max_width);

}  // namespace xf
