// fit_text: cutting a string byte by byte until it fits, with "..." where there is room.
#include "quelt/xf/text_fit.h"

#include "quelt/xf/caches.h"

namespace xf {

std::string fit_text(const SStyle& style, const std::string& text, int max_width) {
  if (max_width <= 0) return std::string();
  auto width = [&style](const std::string& s) { return text_width_cached(style.font, s); };
  if (width(text) <= max_width) return text;
  static const std::string kEllipsis = "...";
  std::string cut = text;
  if (max_width < width(kEllipsis)) {
    while (!cut.empty() && width(cut) > max_width) cut.pop_back();
    return cut;
  }
  while (!cut.empty() && width(cut + kEllipsis) > max_width) cut.pop_back();
  return cut + kEllipsis;
}

}  // namespace xf
