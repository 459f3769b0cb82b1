// Merging the per-CPU copies of the stall programs' values and the difference of two readings;
// plain arithmetic on what the loader read, so the unit tests run it on recorded values.
#include "olvix_stat/stalls/stall_reading.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Does the arithmetic between raw per-CPU values and the reports. merge_cpu_values makes one value
// of the CPU copies, add_to_reading files it under its pid and kind, and reading_difference turns
// two such readings into what happened between them. Rows must stay sorted by pid, because both
// add_to_reading and reading_difference find them by binary search.
StallStats merge_cpu_values(const stall_value* per_cpu, int cpus, std::string* name) {
  StallStats s;
  for (int c = 0; c < cpus; c++) {
    const stall_value& v = per_cpu[c];
    s.count += v.count;
    s.time_ns += v.time_ns;
    s.max_ns = std::max<uint64_t>(s.max_ns, v.max_ns);
    s.extra += v.extra;
    s.extra2 += v.extra2;
    for (int b = 0; b < STALL_BUCKETS; b++) s.buckets[b] += v.buckets[b];
    // The first non-empty command wins. strnlen bounds the read in case the name fills comm with
    // no terminating zero.
    if (name && name->empty() && v.comm[0])
      *name = std::string(v.comm, strnlen(v.comm, sizeof(v.comm)));
  }
  return s;
}

void add_stall_stats(StallStats* a, const StallStats& b) {
  a->count += b.count;
  a->time_ns += b.time_ns;
  a->max_ns = std::max(a->max_ns, b.max_ns);
  a->extra += b.extra;
  a->extra2 += b.extra2;
  for (int i = 0; i < STALL_BUCKETS; i++) a->buckets[i] += b.buckets[i];
}

void add_to_reading(StallReading* r, uint32_t pid, uint32_t kind, const StallStats& s,
                    const std::string& name) {
  // A kind outside the array is ignored, which keeps the index below in range.
  if (kind >= STALL_KINDS) return;
  auto it = std::lower_bound(r->rows.begin(), r->rows.end(), pid,
                             [](const StallRow& row, uint32_t p) { return row.pid < p; });
  if (it == r->rows.end() || it->pid != pid) {
    // lower_bound gave the place where pid belongs, so inserting there keeps the order. insert
    // returns a fresh iterator, as the old one may no longer be valid.
    it = r->rows.insert(it, StallRow{});
    it->pid = pid;
  }
  if (it->name.empty()) it->name = name;
  // Assigns, not adds: a second value for the same pid and kind replaces the first.
  it->kinds[kind] = s;
}

StallReading reading_difference(const StallReading& now, const StallReading& before) {
  StallReading d;
  for (const StallRow& row : now.rows) {
    auto it = std::lower_bound(before.rows.begin(), before.rows.end(), row.pid,
                               [](const StallRow& r, uint32_t p) { return r.pid < p; });
    const StallRow* old = it != before.rows.end() && it->pid == row.pid ? &*it : nullptr;
    StallRow out = row;
    bool any = false;
    for (int k = 0; k < STALL_KINDS; k++) {
      // A process absent from the earlier reading keeps its totals whole, since all of them are
      // new.
      if (!old) {
        any |= row.kinds[k].count > 0;
        continue;
      }
      const StallStats &a = row.kinds[k], &b = old->kinds[k];
      StallStats& o = out.kinds[k];
      // Taking away at most a.count stops at 0 instead of wrapping around: 3 now and 5 before give
      // 0.
      o.count = a.count - std::min(a.count, b.count);
      o.time_ns = a.time_ns - std::min(a.time_ns, b.time_ns);
      o.extra = a.extra - std::min(a.extra, b.extra);
      o.extra2 = a.extra2 - std::min(a.extra2, b.extra2);
      for (int i = 0; i < STALL_BUCKETS; i++)
        o.buckets[i] = a.buckets[i] - std::min(a.buckets[i], b.buckets[i]);
      // If the maximum did not grow, the window's own is unknown, but no stall can exceed the
      // window's summed time. With 5 ms in both readings and 2 ms spent between them, this gives 2
      // ms.
      o.max_ns = o.count == 0 ? 0 : a.max_ns > b.max_ns ? a.max_ns : std::min(a.max_ns, o.time_ns);
      any |= o.count > 0;
    }
    // Rows with no new event of some kind are left out; the others keep the order by pid.
    if (any) d.rows.push_back(out);
  }
  return d;
}

StallRow stall_total(const StallReading& r) {
  StallRow t;
  t.name = "total";
  for (const StallRow& row : r.rows)
    for (int k = 0; k < STALL_KINDS; k++) add_stall_stats(&t.kinds[k], row.kinds[k]);
  return t;
}

double stall_bucket_bound(int i) {
  if (i >= STALL_BUCKETS - 1) return INFINITY;
  // Each bound doubles the one before: 16 us, 32 us, 64 us.
  return (double)(STALL_FIRST_BUCKET_NS << i) / 1e9;
}
