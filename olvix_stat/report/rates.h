// Rates between two readings of the same machine: counters per second and the fallback
// ratios Δfallback / (Δalloc + Δfallback) of THP page faults, collapses, shmem (file)
// allocations and of each multi-size THP size's anonymous faults.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "olvix_stat/model.h"

// The pairs behind the global fallback ratios, in report order.
struct FallbackPair {
  const char* id;        // "fault", "collapse", "file"
  const char* label;     // "page faults", "collapses", "shmem/file allocations"
  const char* alloc;     // vmstat key counting successes
  const char* fallback;  // vmstat key counting fallbacks or failures
};
extern const FallbackPair kFallbackPairs[3];

// The fewest events (faults, for the fault ratios) in an interval that a fallback ratio is
// judged by: below it the ratio is shown but fires no finding and no threshold.
constexpr int64_t kDefaultMinFaults = 100;

// One control group's changes between the readings (when it is listed in both).
struct GroupRate {
  std::map<int64_t, int64_t> hits;              // limit hits by size (events or failcnt)
  std::map<int64_t, int64_t> local_hits;        // v2's events.local by size
  std::optional<double> thp_faults_per_second;  // thp_fault_alloc of memory.stat
};

struct Rates {
  double seconds = 0;  // between the readings (monotonic clock)
  // Per second, for every vmstat counter known in both readings that did not go backwards.
  std::map<std::string, double> per_second;
  // By FallbackPair id; nullopt when a counter is missing, went backwards or nothing happened.
  std::map<std::string, std::optional<double>> fallback_ratio;
  // By multi-size THP size that has them: anon_fault_fallback against anon_fault_alloc.
  std::map<int64_t, std::optional<double>> size_fallback_ratio;
  // Δalloc + Δfallback behind each ratio above (absent where the ratio has no counters).
  std::map<std::string, int64_t> fallback_events;
  std::map<int64_t, int64_t> size_fallback_events;
  int64_t min_faults = kDefaultMinFaults;  // --min-faults
  // By size, per second, for every stats counter known in both readings (gauges nr_* left out).
  std::map<int64_t, std::map<std::string, double>> size_per_second;
  // By control group name, for the groups listed in both readings.
  std::map<std::string, GroupRate> groups;
};

// Rates from `before` to `after` (taken later). Zero seconds gives empty per-second maps.
Rates compute_rates(const Picture& before, const Picture& after);

// Δfallback / (Δalloc + Δfallback) of two counters read twice, nullopt as above; the sum
// Δalloc + Δfallback in *events (when given; 0 without a ratio).
std::optional<double> fallback_ratio(Value alloc0, Value fallback0, Value alloc1, Value fallback1,
                                     int64_t* events = nullptr);

// Whether a ratio over this many events may fire a finding or a threshold.
inline bool enough_events(const Rates& r, int64_t events) { return events >= r.min_faults; }
int64_t events_of(const Rates& r, const std::string& id);  // 0 when not known
int64_t size_events_of(const Rates& r, int64_t size_kb);
