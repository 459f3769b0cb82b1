// The two cards the benchmarks measure: the graph's panel and a button, with the default
// design record's border band and shadow.
#pragma once
#include "quelt/xf/card.h"

namespace qbench {

// The initial design record (shadow strength 0.45) and the caller's shadow 1.0.
inline xf::CardSpec card_spec(int w, int h, int radius) {
  const Srgb backdrop{13, 17, 23};
  return xf::make_card_spec(w, h, radius, {48, 54, 61}, {21, 27, 34}, {68, 76, 86}, 1.0, &backdrop);
}

inline xf::CardSpec graph_card() { return card_spec(920, 160, 18); }
inline xf::CardSpec button_card() { return card_spec(100, 34, 8); }

// Renders a cairo anti-aliased rounded rectangle filled with a vertical gradient into an
// ARGB surface of the card image's size (card plus margin); defined when cairo is present.
struct CairoCard;
CairoCard* cairo_card_new(const xf::CardSpec& spec);
void cairo_card_render(CairoCard* c);
void cairo_card_free(CairoCard* c);

}  // namespace qbench
