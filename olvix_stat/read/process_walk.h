// The order and the bounds of the process scan's page-table walks (smaps_rollup): candidates
// largest first until the walked processes account for the system-wide anonymous THP, and,
// over repeated readings, each process walked once per refresh interval of its own within a
// budget of walking time per reading.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "olvix_stat/model.h"
#include "olvix_stat/read/processes.h"
#include "olvix_stat/read/reservations.h"
#include "olvix_stat/read/source.h"

// Walking time a reading may spend on average (the README states it): each reading adds it
// to the credit, each walk takes its measured time off, and a walk starts only on credit left.
constexpr int64_t kWalkBudgetNs = 2000000;  // 2 ms

// What repeated readings keep between them. The first reading walks every candidate, as one
// reading does; later ones walk the top processes of the last reading and the processes whose
// figures would pass the refresh interval by the next reading, within the budget, and keep the
// others' figures of their last walk.
struct ProcessSchedule {
  int64_t refresh_ns = 60 * 1000000000LL;  // --process-refresh
  int64_t budget_ns = kWalkBudgetNs;
  int64_t credit_ns = kWalkBudgetNs;  // may end a reading below 0: the next ones pay it back
  int64_t last_ns = 0, gap_ns = 0;    // the last reading's monotonic time, the gap before it
  int64_t now_ns = 0;  // when not 0, the monotonic time of the next reading (the tests' clock)
  struct Kept {
    ProcessUsage usage;
    int64_t walked_ns = 0;
    int64_t shared_anon_kb = 0;
  };
  std::map<int, Kept> kept;      // by pid: the figures of each process's last walk
  std::set<int> top;             // the pids of the last reading's top processes
  ReservationMemo reservations;  // refresh_ns and now_ns are this schedule's
};

// Reads every listed pid's status, walks the candidates' smaps_rollup as needs and the
// schedule (null: one reading) allow, and fills pic->processes (top N by hugetlb + THP, those
// holding some), processes_seen, unreadable_processes, unread_processes, processes_walked
// and process_walk_ns.
// *walked (when set) gets the pids walked, in walking order; memo (when set) keeps each status
// open between readings (processes.h); *hugetlb (when set) gets the pid and parent's pid (0:
// not read) of every process mapping hugetlb pages, the top or not, by pid.
void walk_processes(Source& src, const std::vector<std::string>& pids, const ScanNeeds& needs,
                    int top, ProcessSchedule* schedule, Picture* pic,
                    std::vector<int>* walked = nullptr, ProcessMemo* memo = nullptr,
                    std::vector<std::pair<int, int>>* hugetlb = nullptr);
