// GtkLabel: static text, optionally word-wrapped and aligned, with '&' mnemonic markers
// stripped and an optional highlighted byte range. It paints no background of its own.
#pragma once
#include <string>
#include <vector>

#include "quelt/widgets/widget.h"

class GtkLabel : public QueltWidgetHead {
 public:
  double xalign = 0.0;       // 0 left, 0.5 centre, 1 right
  double yalign = 0.5;       // placement of the block of lines in the free height
  bool wrap = false;         // word-wrap to the label's width
  bool selectable = false;   // draw the highlight behind sel_start..sel_end
  bool use_mnemonic = true;  // strip single '&', turn "&&" into '&'
  int sel_start = -1;        // first highlighted byte of text (as stored)
  int sel_end = -1;          // end of the highlight, exclusive
  Srgb disabled_color;       // text colour while disabled
  Srgb selection_color{160, 190, 230};

  GtkLabel(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles, int x, int y,
           int w, int h);

  // The lines the label shows with the style's font; always at least one.
  std::vector<std::string> wrap_lines(const SStyle& style);
  void draw();
  // None: the draw paints only the text and the highlight, which tell the frame themselves.
  int painted_margin() const { return -1; }
};

// "A && B" -> "A & B", "&File" -> "File", "x&" -> "x".
std::string strip_mnemonics(const std::string& text);
