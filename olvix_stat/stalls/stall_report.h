// The --stalls report of one window: per process and in total, direct compaction and reclaim
// (counts, times, latency buckets, the largest), background compaction apart, THP fault
// outcomes, hugetlb pool growth and the huge-order slow path; as text, as JSON, and its findings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "olvix_stat/stalls/stall_reading.h"

struct StallWindow {
  StallReading reading;  // what happened in the window
  double seconds = 0;
  bool alloc = true;  // the allocations' end was traced
  uint32_t pid = 0;   // the one process traced, 0: every one
  int top = 10;       // processes listed per section, the rest as "other"
  uint32_t pmd_order = 9;
  std::string defrag;  // THP's defrag setting at the end ("" unknown)
  bool vmstat_ok = false;
  uint64_t thp_fault_alloc = 0, thp_fault_fallback = 0;  // proc/vmstat's growth in the window
};

// A stall time as the report writes it: "850 us", "12.3 ms", "1.25 s".
std::string stall_duration(uint64_t ns);

std::vector<std::string> stall_findings(const StallWindow& w);
std::string stall_text(const StallWindow& w);
nlohmann::ordered_json stall_json(const StallWindow& w);
