// What olvix-stat read from the stall programs' map: per process (and one "other" row for what
// did not fit the map) the merged value of each kind; merging a value's per-CPU copies, and the
// difference of two readings for a report of the time between them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "olvix_stat/stalls/stall_maps.h"

struct StallStats {
  uint64_t count = 0, time_ns = 0, max_ns = 0, extra = 0, extra2 = 0;
  std::array<uint64_t, STALL_BUCKETS> buckets{};
};

struct StallRow {
  uint32_t pid = 0;  // STALL_OTHER_PID: the processes that did not fit the map
  std::string name;  // the command as the kernel knew it
  std::array<StallStats, STALL_KINDS> kinds{};
};

struct StallReading {
  std::vector<StallRow> rows;  // by pid
};

// One value from its copies, one per CPU: counts, times and buckets add, the largest is the
// largest of all; *name gets the first command found.
StallStats merge_cpu_values(const stall_value* per_cpu, int cpus, std::string* name);

// a += b: counts, times and buckets add, the largest is the larger.
void add_stall_stats(StallStats* a, const StallStats& b);

// Adds one (key, merged value) to the reading, keeping its rows by pid.
void add_to_reading(StallReading* r, uint32_t pid, uint32_t kind, const StallStats& s,
                    const std::string& name);

// now minus before, row by row and kind by kind; the largest of a window is not known from two
// totals: it is now's when now's grew past before's, else 0 when nothing of that kind happened.
StallReading reading_difference(const StallReading& now, const StallReading& before);

// Every row's kinds added up ("other" included), named "total".
StallRow stall_total(const StallReading& r);

// The bucket's upper bound in seconds (16 us * 2^i); the last bucket has none (+Inf).
double stall_bucket_bound(int i);
