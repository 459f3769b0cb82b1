// How the render mode is decided from the environment, for render_mode.cpp and the tests that
// check the rule without a process of their own for each value.
#pragma once

namespace xf {

// The mode a QUELT_RENDER_MODE value names (null for unset); retained for any other value.
int render_mode_from_env_value(const char* value);

}  // namespace xf
