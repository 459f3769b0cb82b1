// A label that belongs to no window, for the tests of the code that only reads and writes the
// labels' texts (recording, the summary, taking a reading).
#pragma once

#include "olvix/labels.h"

#if OLVIX_LABEL_WIDGETS
inline OlvixLabel olvix_detached_label() {
  return GtkLabel(nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0);
}
#else
inline OlvixLabel olvix_detached_label() { return OlvixLabel(); }
#endif
