// proc/vmstat: every thp_* line and the compaction counters of kCompactKeys. Many records:
// it is read to its end.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "olvix_stat/model.h"
#include "olvix_stat/read/source.h"

// fn(key, value) for every "key number" line of proc/vmstat, with the value rules of
// parse_colon_lines.
void parse_vmstat_lines(const std::string& text,
                        const std::function<void(std::string_view key, Value v)>& fn);

// Fills pic->vmstat and vmstat_ok.
void read_vmstat(Source& src, Picture* pic);
