// Cutting a string byte by byte until it fits, and fit_text with "..." where there is room.
#include "quelt/xf/text_fit.h"

#include "quelt/xf/caches.h"

namespace xf {

std::string cut_to_fit(const SStyle& style, const std::string& text, int max_width,
                       const std::string& suffix) {
  auto width = [&style](const std::string& s) { return text_width_cached(style.font, s); };
  if (width(text) <= max_width) return text;
  std::string cut = text;
  while (!cut.empty() && width(cut + suffix) > max_width) cut.pop_back();
  return cut + suffix;
}

std::string fit_text(const SStyle& style, const std::string& text, int max_width) {
  if (max_width <= 0) return std::string();
  static const std::string kEllipsis = "...";
  const bool room = max_width >= text_width_cached(style.font, kEllipsis);
  return cut_to_fit(style, text, max_width, room ? kEllipsis : std::string());
}

}  // namespace xf
