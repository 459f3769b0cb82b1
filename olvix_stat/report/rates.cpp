// compute_rates: differences of the counters of two readings over the monotonic time between
// them. A counter that went backwards (a reset, another kernel under --root) gives no rate.
#include "olvix_stat/report/rates.h"

// The ids become the keys of fallback_ratio and fallback_events, and through them keys of the
// JSON. The last two columns are looked up in vmstat and must keep the kernel's spelling.
const FallbackPair kFallbackPairs[3] = {
    {"fault", "page faults", "thp_fault_alloc", "thp_fault_fallback"},
    {"collapse", "collapses", "thp_collapse_alloc", "thp_collapse_alloc_failed"},
    {"file", "shmem/file allocations", "thp_file_alloc", "thp_file_fallback"},
};

namespace {

// *d is written only when the result is true, and callers pass uninitialised variables, so they
// must test the result first. Equal counters are a valid change of 0.
bool delta(Value a, Value b, int64_t* d) {
  if (!a.known() || !b.known() || b.n < a.n) return false;
  *d = b.n - a.n;
  return true;
}

void per_second(const std::map<std::string, Value>& a, const std::map<std::string, Value>& b,
                double seconds, std::map<std::string, double>* out) {
  // Keeps the division below from a zero or negative interval. Gauges are skipped because they
  // rise and fall, so their difference is no count of events. A counter going from 500 to 800 in 2
  // seconds gives 150.
  if (seconds <= 0) return;
  for (const auto& [k, v1] : b) {
    int64_t d;
    if (!is_mthp_gauge(k) && delta(value_at(a, k), v1, &d)) (*out)[k] = (double)d / seconds;
  }
}

// Needs r->seconds to be set already. Hits are stored as plain differences, not per second, so
// they are recorded even when the interval is zero.
void group_rates(const Picture& before, const Picture& after, Rates* r) {
  for (const Cgroup& g1 : after.groups.list) {
    const Cgroup* g0 = nullptr;
    for (const Cgroup& g : before.groups.list)
      if (g.name == g1.name) g0 = &g;
    if (!g0) continue;
    // Creates the entry before any counter is compared, so a group in both readings is listed even
    // if none of its counters gave a change.
    GroupRate& gr = r->groups[g1.name];
    int64_t d;
    if (r->seconds > 0 && delta(g0->thp_fault_alloc, g1.thp_fault_alloc, &d))
      gr.thp_faults_per_second = (double)d / r->seconds;
    for (const GroupHugetlb& h1 : g1.hugetlb)
      for (const GroupHugetlb& h0 : g0->hugetlb) {
        if (h0.size_kb != h1.size_kb) continue;
        if (delta(h0.hits, h1.hits, &d)) gr.hits[h1.size_kb] = d;
        if (delta(h0.hits_local, h1.hits_local, &d)) gr.local_hits[h1.size_kb] = d;
      }
  }
}

}  // namespace

std::optional<double> fallback_ratio(Value alloc0, Value fallback0, Value alloc1, Value fallback1,
                                     int64_t* events) {
  int64_t da, df;
  // Set first so that each early return leaves 0.
  if (events) *events = 0;
  if (!delta(alloc0, alloc1, &da) || !delta(fallback0, fallback1, &df)) return std::nullopt;
  // Both changes are non-negative, so the sum can only overflow upwards and is held at the
  // maximum. The ratio is worked out in double and does not depend on it: allocations 100 to 190
  // and fallbacks 5 to 15 give 100 events and a ratio of 0.1.
  if (events && __builtin_add_overflow(da, df, events)) *events = INT64_MAX;
  double sum = (double)da + (double)df;
  if (sum <= 0) return std::nullopt;
  return (double)df / sum;
}

Rates compute_rates(const Picture& before, const Picture& after) {
  Rates r;
  r.seconds = (double)(after.time_mono_ns - before.time_mono_ns) / 1e9;
  per_second(before.vmstat, after.vmstat, r.seconds, &r.per_second);
  // Indexing fallback_events creates the entry, so each pair has an event count even when its
  // ratio is nullopt.
  for (const FallbackPair& p : kFallbackPairs)
    r.fallback_ratio[p.id] =
        fallback_ratio(value_at(before.vmstat, p.alloc), value_at(before.vmstat, p.fallback),
                       value_at(after.vmstat, p.alloc), value_at(after.vmstat, p.fallback),
                       &r.fallback_events[p.id]);
  for (const ThpSize& s1 : after.thp_sizes) {
    const ThpSize* s0 = nullptr;
    for (const ThpSize& s : before.thp_sizes)
      if (s.size_kb == s1.size_kb) s0 = &s;
    // A size without anonymous faults (8kB serves shmem only) has no ratio to give.
    if (!s0 || value_at(s1.stats, "anon_fault_alloc").absent() ||
        value_at(s1.stats, "anon_fault_fallback").absent())
      continue;
    r.size_fallback_ratio[s1.size_kb] = fallback_ratio(
        value_at(s0->stats, "anon_fault_alloc"), value_at(s0->stats, "anon_fault_fallback"),
        value_at(s1.stats, "anon_fault_alloc"), value_at(s1.stats, "anon_fault_fallback"),
        &r.size_fallback_events[s1.size_kb]);
    per_second(s0->stats, s1.stats, r.seconds, &r.size_per_second[s1.size_kb]);
  }
  group_rates(before, after, &r);
  return r;
}

// 0 covers both an unknown id and an interval without events; with a positive min_faults neither
// passes enough_events.
int64_t events_of(const Rates& r, const std::string& id) {
  auto it = r.fallback_events.find(id);
  return it == r.fallback_events.end() ? 0 : it->second;
}

int64_t size_events_of(const Rates& r, int64_t size_kb) {
  auto it = r.size_fallback_events.find(size_kb);
  return it == r.size_fallback_events.end() ? 0 : it->second;
}
