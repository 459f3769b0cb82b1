// The table of environment switches, the one reader of them, and the settings decided once.
#include "quelt/xf/env_switch.h"

#include <cstdlib>
#include <cstring>

#include "quelt/xf/render_mode_internal.h"

namespace xf {

namespace {

struct SwitchRow {
  EnvSwitch which;
  const char* variable;
  const char* words[2];  // either one sets the switch
};

constexpr SwitchRow kSwitches[] = {
    {EnvSwitch::kRoundedOff, "QUELT_ROUNDED", {"0", "off"}},
    {EnvSwitch::kNoCache, "QUELT_NO_CACHE", {"1", "on"}},
    {EnvSwitch::kNoShm, "QUELT_NO_SHM", {"1", "on"}},
};

int decide(EnvOnce which) {
  switch (which) {
    case EnvOnce::kNoCache: return env_switch_set(EnvSwitch::kNoCache) ? 1 : 0;
    case EnvOnce::kNoShm: return env_switch_set(EnvSwitch::kNoShm) ? 1 : 0;
    case EnvOnce::kRenderMode: return render_mode_from_env_value(std::getenv("QUELT_RENDER_MODE"));
  }
  return 0;
}

}  // namespace

bool env_switch_set(EnvSwitch which) {
  for (const SwitchRow& row : kSwitches) {
    if (row.which != which) continue;
    const char* v = std::getenv(row.variable);
    if (!v) return false;
    for (const char* word : row.words)
      if (std::strcmp(v, word) == 0) return true;
    return false;
  }
  return false;
}

int& env_once_state(EnvOnce which) {
  constexpr int kCount = static_cast<int>(EnvOnce::kRenderMode) + 1;  // kRenderMode is last
  static int states[kCount] = {kEnvUndecided, kEnvUndecided, kEnvUndecided};
  return states[static_cast<int>(which)];
}

int& env_once(EnvOnce which) {
  int& state = env_once_state(which);
  if (state == kEnvUndecided) state = decide(which);
  return state;
}

}  // namespace xf
