// Releasing the font cache's entries of one display.
#include "tests/support/font_release.h"

#include "quelt/xf/caches.h"
#include "quelt/xf/caches_internal.h"

namespace qtest {

void release_cached_fonts(Display* d) {
  xf::FontCache& fonts = xf::font_cache();
  for (auto it = fonts.begin(); it != fonts.end();) {
    if (it->first.first == d) {
      XFreeFont(d, it->second);
      it = fonts.erase(it);
    } else {
      ++it;
    }
  }
  xf::text_width_cache().clear();
}

}  // namespace qtest
