// olvix as the toolkit runtime knows it: its name and the extra columns of its CSV log,
// defined here once for the option parser, the logger and the service thread. The values of
// the columns come from quelt_log_values (declared in quelt/runtime/csv_logger.h).
#pragma once
#include <string>
#include <vector>

extern const char kOlvixAppName[];  // "olvix"

// "mem_available_kb", "mem_free_kb", "swap_free_kb", in this order.
const std::vector<std::string>& olvix_log_columns();
