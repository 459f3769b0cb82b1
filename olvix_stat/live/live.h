// olvix-stat --live: the picture redrawn every period on the terminal (ncurses, in the
// alternate screen) until q, Ctrl-C, SIGINT, SIGTERM or SIGHUP.
#pragma once

#include "olvix_stat/options.h"

// Runs the view; the exit status: 0, 2 when standard output is not a terminal (or the
// terminal cannot be driven), 1 after a fatal error (the terminal restored first).
int run_live(const StatOptions& opts);
