// The on/off switches Quelt reads from the environment, each variable with the exact words
// that set it. No Xlib here.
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

}  // namespace xf
