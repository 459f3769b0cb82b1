// The table of environment switches and the one reader of them.
#include "quelt/xf/env_switch.h"

#include <cstdlib>
#include <cstring>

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

}  // namespace xf
