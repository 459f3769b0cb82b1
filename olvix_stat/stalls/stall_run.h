// olvix-stat --stalls: trace for S seconds (or report every --watch seconds) and print the
// report; where the programs cannot load, the counter view over the window and exit status 1.
#pragma once

#include "olvix_stat/options.h"

int run_stalls(const StatOptions& o);
