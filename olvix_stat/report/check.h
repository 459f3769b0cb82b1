// --check: the monitoring-plugin result of one or two readings: the status, one line
// "HUGEPAGES OK - ..." with performance data after '|', and the exit code 0 to 3.
#pragma once

#include <string>

#include "olvix_stat/options.h"
#include "olvix_stat/model.h"
#include "olvix_stat/report/rates.h"

// --warn-available without a value: 10 %, as the shipped rule OlvixHugePagesAvailableLow.
constexpr Threshold kDefaultWarnAvailable{true, true, 10};

enum class CheckState { ok = 0, warning = 1, critical = 2, unknown = 3 };

struct CheckResult {
  CheckState state = CheckState::ok;
  std::string line;  // with its newline
};

// rates null without an interval (the fallback thresholds then cannot be checked).
CheckResult run_check(const Picture& pic, const Rates* rates, const StatOptions& opts);

// "HUGEPAGES UNKNOWN - <why>\n", why made visible.
CheckResult check_unknown(const std::string& why);
