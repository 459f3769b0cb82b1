// The exporter's three outputs: --prometheus (once on standard output), --textfile PATH
// (atomically, once or every --watch S seconds) and --listen [ADDR:]PORT (an HTTP endpoint).
#pragma once

#include "olvix_stat/options.h"

// Whether the options ask for one of the exporter's outputs.
bool exporter_mode(const StatOptions& opts);

// Runs it; the exit status: 0, or 1 after a message on standard error when the output cannot
// be written (a --textfile --watch goes on instead) or the port cannot be listened on.
// SIGINT or SIGTERM end a watch or the endpoint with 0.
int run_exporter(const StatOptions& opts);
