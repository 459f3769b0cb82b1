// The three labels that recording and the summary write to (status, info, summary), and the
// one call that sets a label's text. Where the widget toolkit is built they are the shell's
// GtkLabel widgets; the build without Xlib keeps a plain record of the text and selection.
#pragma once

#include <string>

#if OLVIX_LABEL_WIDGETS
#include "quelt/widgets/label.h"
using OlvixLabel = GtkLabel;
#else
struct OlvixLabel {
  std::string text;
  int sel_start = -1;
  int sel_end = -1;
};
#endif

// Created by start-up; null until then, and a null label is skipped.
inline OlvixLabel* g_status_label = nullptr;
inline OlvixLabel* g_info_label = nullptr;
inline OlvixLabel* g_summary_label = nullptr;

// Setting a text always clears the selection.
inline void set_label_text(OlvixLabel* label, const char* text) {
  if (!label) return;
  label->text = text ? text : "";
  label->sel_start = -1;
  label->sel_end = -1;
}
