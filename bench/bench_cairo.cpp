// The baseline: cairo's anti-aliased rounded rectangle with a vertical linear gradient,
// rendered into a cleared ARGB32 image surface of the card image's size.
#include <cairo.h>

#include <cmath>

#include "bench/bench_cards.h"

namespace qbench {

// Built once by cairo_card_new and reused for every render, so timed loops measure drawing alone,
// without the set-up of surface, context and gradient.
struct CairoCard {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  cairo_pattern_t* gradient = nullptr;
  xf::CardSpec spec;
  int pad = 0;
};

CairoCard* cairo_card_new(const xf::CardSpec& spec) {
  CairoCard* c = new CairoCard;
  c->spec = spec;
  c->pad = xf::card_pad(spec);
  c->surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, spec.w + 2 * c->pad, spec.h + 2 * c->pad);
  c->cr = cairo_create(c->surface);
  // The gradient is placed in image coordinates, from the card's top edge at y = pad to its bottom
  // edge at pad + h, so the margin takes no part in the colour ramp.
  c->gradient = cairo_pattern_create_linear(0, c->pad, 0, c->pad + spec.h);
  cairo_pattern_add_color_stop_rgb(c->gradient, 0, spec.top.r / 255.0, spec.top.g / 255.0,
                                   spec.top.b / 255.0);
  cairo_pattern_add_color_stop_rgb(c->gradient, 1, spec.bottom.r / 255.0, spec.bottom.g / 255.0,
                                   spec.bottom.b / 255.0);
  cairo_set_antialias(c->cr, CAIRO_ANTIALIAS_DEFAULT);
  return c;
}

void cairo_card_render(CairoCard* c) {
  cairo_t* cr = c->cr;
  // Start from a transparent image, as render_card_rgba does.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  // The operator stays set in the context, so without this the fill below would clear instead of
  // paint.
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  const double x = c->pad, y = c->pad, w = c->spec.w, h = c->spec.h, r = c->spec.radius;
  cairo_new_path(cr);
  // cairo_arc draws a line from the current point to the arc's start, so the four corner arcs,
  // taken clockwise from the top right, also produce the straight edges.
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source(cr, c->gradient);
  cairo_fill(cr);
  // Completes any pending drawing, so that its cost falls inside the caller's timing.
  cairo_surface_flush(c->surface);
}

void cairo_card_free(CairoCard* c) {
  cairo_pattern_destroy(c->gradient);
  cairo_destroy(c->cr);
  cairo_surface_destroy(c->surface);
  delete c;
}

}  // namespace qbench
