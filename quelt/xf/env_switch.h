// The settings Quelt reads from the environment: the on/off switches, each variable with the
// exact words that set it, and the one place where a setting decided once keeps its value.
// No Xlib here.
#pragma once

namespace xf {

enum class EnvSwitch {
  kRoundedOff,  // QUELT_ROUNDED: no rounded styling
  kNoCache,     // QUELT_NO_CACHE: no resource caches
  kNoShm,       // QUELT_NO_SHM: no shared-memory transfers of the cards' pixels
};

// True when the switch's variable holds exactly one of its words (case-sensitive, no
// trimming); false when it is unset or holds anything else. Read anew at every call.
bool env_switch_set(EnvSwitch which);

// The settings decided from the environment at their first use and kept, whatever the
// variable holds later.
enum class EnvOnce {
  kNoCache,     // 1 when QUELT_NO_CACHE sets its switch, else 0
  kNoShm,       // 1 when QUELT_NO_SHM sets its switch, else 0
  kRenderMode,  // the render mode QUELT_RENDER_MODE names (render_mode.h)
};
constexpr int kEnvUndecided = -1;
// The setting's stored value, kEnvUndecided until it is decided. Writes replace it; writing
// kEnvUndecided has the next use read the variable again.
int& env_once_state(EnvOnce which);
// The stored value, decided from the variable first if still undecided.
int& env_once(EnvOnce which);

}  // namespace xf
