// The process scan's walks: every status first (no walk), then the candidates' smaps_rollup in
// the order of their upper bound, stopping for anonymous THP once the system-wide AnonHugePages
// is accounted for. ShmemPmdMapped and FilePmdMapped can be mapped by several processes at
// once, so their sum over processes says nothing of who is left: they are always looked for.
#include "olvix_stat/read/process_walk.h"

#include <algorithm>
#include <ctime>

#include "olvix_stat/read/common.h"

namespace {

int64_t weight(const ProcessUsage& p) {
  int64_t w;
  return __builtin_add_overflow(p.hugetlb_kb, p.thp_kb, &w) ? INT64_MAX : w;
}

// The most THP the process can hold of the kinds it may hold: resident memory bounds each.
int64_t upper_bound(const ProcessStatus& s) {
  int64_t b = 0;
  auto add = [&b](bool may, const Value& rss) {
    int64_t r = rss.known() ? rss.n : INT64_MAX;
    if (may && __builtin_add_overflow(b, r, &b)) b = INT64_MAX;
  };
  add(s.may_anon, s.rss_anon);
  add(s.may_shmem, s.rss_shmem);
  add(s.may_file, s.rss_file);
  return b;
}

// A kept walk's THP figures over a fresh status: hugetlb stays the status's own.
ProcessUsage with_kept(const ProcessUsage& fresh, const ProcessUsage& kept, double age_s) {
  ProcessUsage p = fresh;
  p.anon_kb = kept.anon_kb;
  p.shmem_pmd_kb = kept.shmem_pmd_kb;
  p.file_pmd_kb = kept.file_pmd_kb;
  p.thp_kb = kept.thp_kb;
  p.age_s = age_s;
  return p;
}

}  // namespace

void walk_processes(Source& src, const std::vector<std::string>& pids, const ScanNeeds& needs,
                    int top, ProcessSchedule* schedule, Picture* pic, std::vector<int>* walked,
                    ProcessMemo* memo, std::vector<std::pair<int, int>>* hugetlb) {
  int64_t now = schedule && schedule->now_ns ? schedule->now_ns : clock_ns(CLOCK_MONOTONIC);
  bool first = !schedule || schedule->last_ns == 0;
  if (schedule) {
    if (!first) {
      schedule->gap_ns = now - schedule->last_ns;
      schedule->credit_ns =
          std::min(schedule->budget_ns, schedule->credit_ns + schedule->budget_ns);
    }
    schedule->last_ns = now;
  }
  pic->repeated_scan = schedule != nullptr;

  std::vector<ProcessStatus> candidates;
  std::vector<ProcessUsage> held;
  std::set<int> listed;
  for (const std::string& n : pids) {
    ProcessStatus s;
    UnreadProcess why;
    if (!read_process_status(src, n, needs, &s, &why, memo)) {
      pic->unreadable_processes++;  // gone since the listing: counted, never retried
      pic->unread_processes.push_back(why);
      continue;
    }
    pic->processes_seen++;
    if (s.may_hold_thp()) {
      candidates.push_back(s);
      listed.insert(s.usage.pid);
    } else if (s.usage.hugetlb_kb > 0) {
      held.push_back(s.usage);
    }
  }
  if (schedule)  // the figures of processes gone, or below one PMD page, go with them
    for (auto it = schedule->kept.begin(); it != schedule->kept.end();)
      it = listed.count(it->first) ? std::next(it) : schedule->kept.erase(it);

  // Last reading's top first, then the largest bound: the few that hold the most THP are
  // walked before the many that cannot hold much.
  auto is_top = [&](const ProcessStatus& s) {
    return schedule && schedule->top.count(s.usage.pid) > 0;
  };
  std::vector<std::pair<int64_t, size_t>> order;
  for (size_t i = 0; i < candidates.size(); i++) order.push_back({upper_bound(candidates[i]), i});
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    const ProcessStatus &sa = candidates[a.second], &sb = candidates[b.second];
    if (is_top(sa) != is_top(sb)) return is_top(sa);
    if (a.first != b.first) return a.first > b.first;
    return sa.usage.pid < sb.usage.pid;
  });

  Value anon_total = meminfo_value(*pic, "AnonHugePages");
  int64_t anon_left = anon_total.known() ? anon_total.n : INT64_MAX;
  // A THP shared copy-on-write after a fork counts in each sharer's AnonHugePages: once a
  // counted process shares anonymous memory, the sum may pass the total early.
  bool shared_counted = false;
  for (const auto& o : order) {
    ProcessStatus& s = candidates[o.second];
    bool anon = s.may_anon && anon_left > 0;
    if (!anon && !s.may_shmem && !s.may_file) {
      // No process left can hold anonymous THP: status alone, as for the processes below
      // one PMD page.
      if (s.may_anon && shared_counted) pic->walk_stop_unsure = true;
      if (s.usage.hugetlb_kb > 0) held.push_back(s.usage);
      if (schedule) schedule->kept.erase(s.usage.pid);
      continue;
    }
    ProcessSchedule::Kept* kept = nullptr;
    if (schedule) {
      auto it = schedule->kept.find(s.usage.pid);
      if (it != schedule->kept.end() && it->second.usage.name == s.usage.name)
        kept = &it->second;
      else if (it != schedule->kept.end())
        schedule->kept.erase(it);  // a new process under an old pid
    }
    bool due = first || !kept || is_top(s) ||
               now - kept->walked_ns + schedule->gap_ns > schedule->refresh_ns;
    bool walk = !schedule || first || (due && schedule->credit_ns > 0);
    ProcessUsage p = s.usage;
    int64_t shared_anon_kb = 0;
    if (walk) {
      int64_t t0 = clock_ns(CLOCK_MONOTONIC);
      UnreadProcess why;
      bool ok = read_process_rollup(src, s, &p, &shared_anon_kb, &why);
      int64_t took = clock_ns(CLOCK_MONOTONIC) - t0;
      pic->process_walk_ns += took;
      if (schedule) schedule->credit_ns -= took;
      if (!ok) {  // denied, or exited since its status: counted, never retried
        pic->processes_seen--;
        pic->unreadable_processes++;
        pic->unread_processes.push_back(why);
        if (schedule) schedule->kept.erase(s.usage.pid);
        continue;
      }
      pic->processes_walked++;
      if (walked) walked->push_back(p.pid);
      if (schedule) schedule->kept[p.pid] = ProcessSchedule::Kept{p, now, shared_anon_kb};
    } else if (kept) {
      p = with_kept(s.usage, kept->usage, (double)(now - kept->walked_ns) / 1e9);
      shared_anon_kb = kept->shared_anon_kb;
    }
    int64_t anon_kb = p.anon_kb.known() ? p.anon_kb.n : 0;
    if (anon_left != INT64_MAX) anon_left -= anon_kb;
    shared_counted |= anon_kb > 0 && shared_anon_kb > 0;
    if (p.hugetlb_kb > 0 || p.thp_kb > 0) held.push_back(p);
  }

  // The first reading walks outside the budget: later ones start with a whole budget.
  if (schedule && first) schedule->credit_ns = schedule->budget_ns;
  std::sort(held.begin(), held.end(), [&](const ProcessUsage& a, const ProcessUsage& b) {
    int64_t wa = weight(a), wb = weight(b);
    return wa != wb ? wa > wb : a.pid < b.pid;
  });
  if (hugetlb) {
    hugetlb->clear();
    for (const ProcessUsage& p : held)
      if (p.hugetlb_kb > 0) hugetlb->push_back({p.pid, p.ppid});
    std::sort(hugetlb->begin(), hugetlb->end());
  }
  if ((int)held.size() > top) held.resize((size_t)top);
  for (ProcessUsage& p : held)
    if (p.name.empty()) read_process_name(src, &p);
  pic->processes = std::move(held);
  std::sort(pic->unread_processes.begin(), pic->unread_processes.end(),
            [](const UnreadProcess& a, const UnreadProcess& b) { return a.pid < b.pid; });
  if (schedule) {
    schedule->top.clear();
    for (const ProcessUsage& p : pic->processes) schedule->top.insert(p.pid);
  }
}
