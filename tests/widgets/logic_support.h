// Helpers of the widget logic tests: the design record and the active theme put back after
// a test that changes them. Widgets built without a registry measure 8 pixels per byte.
#pragma once
#include <cstdlib>

#include "quelt/runtime/themes.h"
#include "quelt/xf/design.h"
#include "tests/support/env.h"

namespace wtest {

// Environment switches, set or removed (null) on both platforms.
using qtest::set_env;

// Rounded styling on (or off) for the lifetime of the guard; everything restored after.
struct DesignGuard {
  xf::Design saved = xf::design_ref();
  const QueltTheme* saved_theme = quelt_theme_active_ref();
  explicit DesignGuard(bool rounded) {
    set_env("QUELT_ROUNDED", nullptr);
    xf::design_ref().enabled = rounded;
  }
  ~DesignGuard() {
    xf::design_ref() = saved;
    quelt_theme_active_ref() = saved_theme;
  }
};

}  // namespace wtest
