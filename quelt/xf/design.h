// The design record: the process-wide look parameters of rounded styling, the switch that
// says whether rounded styling is active, and the geometry rules derived from it (corner
// radius of a box, hit test of a rounded box, the polished gradient colours). No Xlib here.
#pragma once
#include "quelt/xf/srgb.h"

namespace xf {

struct Design {
  bool enabled = false;             // rounded styling switched on (set by applying a theme)
  double radius_scale_large = 1.1;  // radius factor for large boxes
  double radius_scale_small = 0.5;  // radius factor for small boxes and controls
  double text_inset_scale = 0.9;    // factor of the widgets' text inset
  int base_radius = 16;             // smallest size from which radii and insets derive
  int card_border = 1;              // depth of a card's border band
  int shadow_offset = 6;            // downward offset of a card's shadow
  int shadow_blur = 16;             // blur distance of a card's shadow
  double shadow_strength = 0.45;    // multiplier of every card's shadow opacity
  double lighten = 0.07;            // fraction towards white of a polished fill's top colour
  double darken = 0.05;             // fraction towards black of a polished fill's bottom colour
  Srgb backdrop{13, 17, 23};        // assumed behind a card that cannot be composited
};

// The one design record of the process.
Design& design_ref();

// True when the record is enabled and QUELT_ROUNDED is neither "0" nor "off" (read anew each call).
bool rounded_active();

// Polished colours of a base colour: towards white by `lighten`, towards black by `darken`.
Srgb polished_top(Srgb c);
Srgb polished_bottom(Srgb c);

// The size radii and text insets derive from: base_radius, raised to `size` (a font height),
// at most 40.
int radius_base(int size);
// Corner radius for a box of w x h drawn with a font of font_height pixels.
int radius_for(int w, int h, int font_height);
// The smaller radius used by controls (buttons, entries), limited to half the smaller side.
int control_radius(int w, int h, int font_height);

// Hit test of the rounded box x1 <= px <= x2, y1 <= py <= y2 (edges inclusive).
bool rounded_contains(int px, int py, int x1, int y1, int x2, int y2, int radius);

}  // namespace xf
