// olvix as the toolkit runtime knows it: its name and the extra columns of its CSV log,
// defined here once for the option parser, the logger and the service thread, and the
// values of those columns that the service thread asks for.
#pragma once
#include <string>
#include <vector>

extern const char kOlvixAppName[];  // "olvix"

// "mem_available_kb", "mem_free_kb", "swap_free_kb", in this order.
const std::vector<std::string>& olvix_log_columns();

// The three values, as decimal strings, read from the meminfo file at each call (0 for a key
// that is missing or unreadable).
std::vector<std::string> olvix_log_values();
