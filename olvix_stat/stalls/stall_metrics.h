// The --stalls families of the exporter (--listen --stalls): stall seconds and events per top
// process and one pid="other" series, a latency histogram per kind, THP fault outcomes and
// hugetlb pool growth, from the map's totals since the programs were attached.
#pragma once

#include <string>

#include "olvix_stat/options.h"
#include "olvix_stat/stalls/stall_reading.h"
#include "olvix_stat/stalls/stall_trace.h"

// The families' text for one reading; top: processes with series of their own.
std::string stall_metrics_text(const StallReading& r, int top, bool alloc);

// Adds olvix_scrape_errors{source,reason} 1 to an exposition, after that family's series (or
// with its HELP and TYPE at the end when it has none).
void add_scrape_error(std::string* text, const std::string& source, const std::string& reason);

// The programs attached for the endpoint's life, or why they are not.
struct StallExport {
  bool wanted = false;
  StallTrace* trace = nullptr;
  std::string error;
  int top = 10;
  bool alloc = true;
};

// Attaches when o.stalls asks for it, e.error saying why not; writes nothing (the live view's
// way, which shows the reason on its screen).
StallExport attach_stalls(const StatOptions& o);

// attach_stalls, the reason on standard error too when not attached.
StallExport start_stall_export(const StatOptions& o);

// Appends the families of one scrape to text (or the scrape error).
void add_stall_metrics(StallExport& e, std::string* text);

void stop_stall_export(StallExport& e);
