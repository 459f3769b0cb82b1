// Rendering a --stalls window: the sections of the text report with their top processes and
// an "other" row, the same content as a JSON document, and the findings in plain words.
#include "olvix_stat/stalls/stall_report.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "olvix_stat/report/visible.h"

namespace {

// Renders one StallWindow as text or JSON. For text, section picks and folds the rows for a given
// key, and table lays them out with a cell callback per column set; timed_section adds latency
// lines to that. JSON skips this ranking and walks the reading's rows directly. Both forms share
// slow_ns for slow-path time and stall_findings for the plain-word conclusions, so the two agree
// on these.
std::string fmt(const char* f, double v) {
  char b[64];
  snprintf(b, sizeof(b), f, v);
  return b;
}

// Picks the unit by size: 16 us shifted by 6 is 1024 us and reads "1.02 ms". The last bucket has
// no upper bound, hence "more".
std::string bound_name(int i) {
  if (i >= STALL_BUCKETS - 1) return "more";
  uint64_t ns = STALL_FIRST_BUCKET_NS << i;
  if (ns >= 1000000000ULL) return fmt("%.2g s", ns / 1e9);
  if (ns >= 1000000ULL) return fmt("%.3g ms", ns / 1e6);
  return fmt("%.0f us", ns / 1e3);
}

std::string pid_name(uint32_t pid) {
  return pid == STALL_OTHER_PID ? "other" : std::to_string(pid);
}

// Slow-path time of a row: traced from its first stall to the allocation's end, or without
// that hook, its compaction and reclaim at huge orders only.
uint64_t slow_ns(const StallWindow& w, const StallRow& r) {
  if (w.alloc) return r.kinds[STALL_SLOW_PATH].time_ns;
  return r.kinds[STALL_COMPACTION].extra2 + r.kinds[STALL_RECLAIM].extra2;
}

uint64_t direct_ns(const StallRow& r) {
  return r.kinds[STALL_COMPACTION].time_ns + r.kinds[STALL_RECLAIM].time_ns;
}

// A section's rows: the top processes by key (those with a nonzero key), the rest folded into
// one "other" row, and the total.
struct Section {
  std::vector<StallRow> rows;
  StallRow total;
};

// Only the listed kinds are added into other and total, so a table's cells must read no kind
// missing from that list. The top rows are copied whole.
Section section(const StallWindow& w, const std::vector<int>& kinds,
                uint64_t (*key)(const StallWindow&, const StallRow&)) {
  std::vector<const StallRow*> rows;
  for (const StallRow& r : w.reading.rows)
    if (key(w, r) > 0 && r.pid != STALL_OTHER_PID) rows.push_back(&r);
  // Ties keep the reading's order by pid, so equal keys list the same way each time.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const StallRow* a, const StallRow* b) { return key(w, *a) > key(w, *b); });
  Section s;
  s.total.name = "total";
  StallRow other;
  other.pid = STALL_OTHER_PID;
  bool any_other = false;
  // Each ranked row goes into the total, but only those from index w.top on go into other. With
  // top 10 and 12 rows, 10 are listed and 2 are folded, while the total covers 12.
  for (size_t i = 0; i < rows.size(); i++) {
    if ((int)i < w.top) s.rows.push_back(*rows[i]);
    for (int k : kinds) {
      if ((int)i >= w.top) add_stall_stats(&other.kinds[k], rows[i]->kinds[k]);
      add_stall_stats(&s.total.kinds[k], rows[i]->kinds[k]);
    }
    any_other |= (int)i >= w.top;
  }
  // The map's overflow row is never ranked, however large its key; it joins the folded processes
  // in the same other row.
  for (const StallRow& r : w.reading.rows)
    if (r.pid == STALL_OTHER_PID && key(w, r) > 0) {
      for (int k : kinds) {
        add_stall_stats(&other.kinds[k], r.kinds[k]);
        add_stall_stats(&s.total.kinds[k], r.kinds[k]);
      }
      any_other = true;
    }
  // Unlike the exporter's rows, other appears only when something was folded into it.
  if (any_other) s.rows.push_back(other);
  return s;
}

uint64_t key_compaction(const StallWindow&, const StallRow& r) {
  // The 1 added keeps a process listed when its events took 0 ns in sum; only a count of zero
  // gives the key 0 that section leaves out.
  return r.kinds[STALL_COMPACTION].count ? r.kinds[STALL_COMPACTION].time_ns + 1 : 0;
}
uint64_t key_background(const StallWindow&, const StallRow& r) {
  return r.kinds[STALL_BACKGROUND].count ? r.kinds[STALL_BACKGROUND].time_ns + 1 : 0;
}
uint64_t key_reclaim(const StallWindow&, const StallRow& r) {
  return r.kinds[STALL_RECLAIM].count ? r.kinds[STALL_RECLAIM].time_ns + 1 : 0;
}
uint64_t key_thp(const StallWindow&, const StallRow& r) { return r.kinds[STALL_THP_FAULT].count; }
uint64_t key_hugetlb(const StallWindow&, const StallRow& r) { return r.kinds[STALL_HUGETLB].count; }
uint64_t key_slow(const StallWindow& w, const StallRow& r) { return slow_ns(w, r); }

std::string cell(const std::string& s, int width, bool left = false) {
  // Text that already fills the width is returned uncut, so a long value pushes its line out
  // instead of losing characters.
  if ((int)s.size() >= width) return s;
  return left ? s + std::string(width - s.size(), ' ') : std::string(width - s.size(), ' ') + s;
}

std::string row_head(const StallRow& r) {
  // Both tests are needed: a process whose command happens to be "total" has a nonzero pid and
  // still gets its own pid and name.
  if (r.name == "total" && r.pid == 0) return "  " + cell("total", 26, true);
  return "  " + cell(pid_name(r.pid), 9, true) + cell(visible(r.name), 17, true);
}

// Lists only the buckets that hold something, each with its own count and not a running sum, as in
// "<=16 us 3, <=64 us 1".
std::string latency_line(const StallRow& r, int kind) {
  const StallStats& s = r.kinds[kind];
  std::string line;
  for (int i = 0; i < STALL_BUCKETS; i++)
    if (s.buckets[i])
      line += (line.empty() ? "" : ", ") + std::string(i == STALL_BUCKETS - 1 ? "" : "<=") +
              bound_name(i) + " " + std::to_string(s.buckets[i]);
  std::string who = r.name == "total" && r.pid == 0 ? "total" : "pid " + pid_name(r.pid);
  return "    latency, " + who + ": " + line + "\n";
}

// A section's table: PID and NAME, then head's columns; each row's cells, the total last.
void table(std::string* out, Section s, const std::string& head,
           const std::function<std::string(const StallRow&)>& cells) {
  // Tested before the total is appended, so an empty section prints "none" and not a lone row of
  // zeros.
  if (s.rows.empty()) {
    *out += "  none\n";
    return;
  }
  *out += "  " + cell("PID", 9, true) + cell("NAME", 17, true) + head + "\n";
  s.rows.push_back(s.total);
  for (const StallRow& r : s.rows) *out += row_head(r) + cells(r) + "\n";
}

void timed_section(std::string* out, const char* title, const Section& s, int kind, bool pages) {
  *out += std::string("\n") + title + "\n";
  table(
      out, s,
      cell("COUNT", 8) + cell("TIME", 11) + cell("LARGEST", 11) + (pages ? cell("PAGES", 10) : ""),
      [&](const StallRow& r) {
        const StallStats& st = r.kinds[kind];
        return cell(std::to_string(st.count), 8) + cell(stall_duration(st.time_ns), 11) +
               cell(stall_duration(st.max_ns), 11) +
               (pages ? cell(std::to_string(st.extra), 10) : "");
      });
  if (s.rows.empty()) return;
  // The other row gets no latency line of its own, but its buckets are part of the total's.
  for (const StallRow& r : s.rows)
    if (r.pid != STALL_OTHER_PID) *out += latency_line(r, kind);
  *out += latency_line(s.total, kind);
}

std::string percent(uint64_t part, uint64_t whole) {
  // An empty whole gives "-", which avoids a division by zero and tells "no events" from 0 %.
  return whole ? fmt("%.0f %%", 100.0 * part / whole) : "-";
}

std::string seconds_text(double s) { return fmt(s >= 10 ? "%.0f s" : "%.1f s", s); }

// Any other setting, the empty unknown one included, gives null, and the caller then adds no
// advice.
const char* defrag_advice(const std::string& defrag) {
  if (defrag == "madvise")
    return "defrag=madvise makes MADV_HUGEPAGE faults compact synchronously: consider "
           "defer+madvise or pre-faulting";
  if (defrag == "always")
    return "defrag=always makes every THP fault compact synchronously: consider madvise or "
           "defer+madvise";
  if (defrag == "defer+madvise")
    return "defer+madvise still compacts MADV_HUGEPAGE faults synchronously: consider "
           "pre-faulting";
  return nullptr;
}

nlohmann::ordered_json stats_json(const StallStats& s, bool timed) {
  nlohmann::ordered_json j;
  j["count"] = s.count;
  if (!timed) return j;
  j["time_s"] = s.time_ns / 1e9;
  j["largest_s"] = s.max_ns / 1e9;
  // Written per bucket, not cumulative; the bounds stand once at the top level, in
  // bucket_upper_bounds_s.
  j["buckets"] = s.buckets;
  return j;
}

nlohmann::ordered_json row_json(const StallWindow& w, const StallRow& r, bool total) {
  nlohmann::ordered_json j;
  // The total is a sum over processes, so it gets no pid or name.
  if (!total) {
    if (r.pid == STALL_OTHER_PID)
      j["pid"] = "other";
    else
      j["pid"] = r.pid;
    j["name"] = r.name;
  }
  j["direct_compaction"] = stats_json(r.kinds[STALL_COMPACTION], true);
  j["direct_reclaim"] = stats_json(r.kinds[STALL_RECLAIM], true);
  j["direct_reclaim"]["pages"] = r.kinds[STALL_RECLAIM].extra;
  if (w.alloc) {
    j["thp_faults"] = {{"got", r.kinds[STALL_THP_FAULT].extra},
                       {"fell_back", r.kinds[STALL_THP_FAULT].extra2}};
    j["hugetlb_growth"] = {{"asked", r.kinds[STALL_HUGETLB].count},
                           {"got", r.kinds[STALL_HUGETLB].extra},
                           {"time_s", r.kinds[STALL_HUGETLB].time_ns / 1e9}};
  } else {
    // Null says the outcomes were not traced, which zeros would confuse with nothing having
    // happened.
    j["thp_faults"] = nullptr;
    j["hugetlb_growth"] = nullptr;
  }
  uint64_t slow = slow_ns(w, r);
  // The share is a fraction of the window, not a percentage: 3 s in a 30 s window gives 0.1. It
  // adds up the time of all stalls, so stalls that overlap can take it above 1. An empty window
  // gives 0.
  j["slow_path"] = {{"time_s", slow / 1e9}, {"share", w.seconds > 0 ? slow / 1e9 / w.seconds : 0}};
  return j;
}

}  // namespace

std::string stall_duration(uint64_t ns) {
  if (ns >= 1000000000ULL) return fmt("%.2f s", ns / 1e9);
  if (ns >= 1000000ULL) return fmt("%.1f ms", ns / 1e6);
  return fmt("%.0f us", ns / 1e3);
}

// Works from the whole reading, so w.top does not limit what is found. The overflow row is left
// out because a finding names one process.
std::vector<std::string> stall_findings(const StallWindow& w) {
  std::vector<std::string> out;
  std::vector<const StallRow*> rows;
  for (const StallRow& r : w.reading.rows)
    if (r.pid != STALL_OTHER_PID) rows.push_back(&r);
  // The worst stallers come first, which decides who is named before the limit of five below.
  std::stable_sort(rows.begin(), rows.end(), [](const StallRow* a, const StallRow* b) {
    return direct_ns(*a) > direct_ns(*b);
  });
  std::string secs = seconds_text(w.seconds);
  for (const StallRow* r : rows) {
    uint64_t ns = direct_ns(*r);
    const StallStats& thp = r->kinds[STALL_THP_FAULT];
    // At least 1 % of the window counts as stalling: 0.3 s in 30 s.
    bool stalls = w.seconds > 0 && ns / 1e9 >= 0.01 * w.seconds;
    // Needs 10 faults or more, so that a few do not raise a finding, and a tenth of them falling
    // back: 2 of 20 qualifies, 1 of 20 does not. Multiplying keeps it in whole numbers.
    bool falls = thp.count >= 10 && thp.extra2 * 10 >= thp.count;
    if (!stalls && !falls) continue;
    std::string f = "pid " + std::to_string(r->pid) + " (" + visible(r->name) + ")";
    if (stalls)
      f += " spent " + seconds_text(ns / 1e9) + " of " + secs + " in direct compaction and reclaim";
    if (thp.count)
      f += std::string(stalls ? ";" : "") + " " + percent(thp.extra2, thp.count) +
           " of its THP faults fell back";
    // extra2 is compaction time at huge orders. Without any, the defrag setting did not cause the
    // stalls, so no advice is given.
    const char* advice = r->kinds[STALL_COMPACTION].extra2 ? defrag_advice(w.defrag) : nullptr;
    if (advice && (stalls || falls)) f += std::string("; ") + advice;
    out.push_back(f);
    // Limits only the findings of this loop; the hugetlb and background ones below are added
    // regardless.
    if ((int)out.size() >= 5) break;
  }
  for (const StallRow* r : rows) {
    const StallStats& h = r->kinds[STALL_HUGETLB];
    // One line for each process that got fewer pages than it asked for.
    if (h.count > h.extra)
      out.push_back("pid " + std::to_string(r->pid) + " (" + visible(r->name) + ") asked for " +
                    std::to_string(h.count) + " hugetlb pages and got " + std::to_string(h.extra) +
                    ": memory is too fragmented for the pool to grow");
  }
  StallRow t = stall_total(w.reading);
  // Judged on the total, with a higher bar than for processes: 5 % of the window, or 1.5 s in 30
  // s.
  if (w.seconds > 0 && t.kinds[STALL_BACKGROUND].time_ns / 1e9 >= 0.05 * w.seconds)
    out.push_back("background compaction (kcompactd) ran " +
                  seconds_text(t.kinds[STALL_BACKGROUND].time_ns / 1e9) + " of " + secs);
  return out;
}

std::string stall_text(const StallWindow& w) {
  std::string out = "Allocation stalls over " + seconds_text(w.seconds) +
                    (w.pid ? ", process " + std::to_string(w.pid) + " only" : ", every process") +
                    "\n";
  timed_section(&out, "Direct compaction", section(w, {STALL_COMPACTION}, key_compaction),
                STALL_COMPACTION, false);
  timed_section(&out, "Background compaction (kcompactd; not a process's stall)",
                section(w, {STALL_BACKGROUND}, key_background), STALL_BACKGROUND, false);
  timed_section(&out, "Direct reclaim", section(w, {STALL_RECLAIM}, key_reclaim), STALL_RECLAIM,
                true);
  std::string order = std::to_string(w.pmd_order);
  // A note replaces both tables, because empty ones would read as if no fault or growth had taken
  // place.
  if (!w.alloc) {
    out += "\nTHP page faults and hugetlb pool growth: not traced (--stalls-no-alloc)\n";
  } else {
    out += "\nTHP page faults (each fault's final outcome)\n";
    table(&out, section(w, {STALL_THP_FAULT}, key_thp),
          cell("GOT", 8) + cell("FELL BACK", 11) + cell("FALLBACK", 10), [](const StallRow& r) {
            const StallStats& st = r.kinds[STALL_THP_FAULT];
            return cell(std::to_string(st.extra), 8) + cell(std::to_string(st.extra2), 11) +
                   cell(percent(st.extra2, st.count), 10);
          });
    // Counters from the kernel's own bookkeeping, set beside the traced outcomes for comparison
    // and left out when they could not be had.
    if (w.vmstat_ok)
      out += "  proc/vmstat in the same window: thp_fault_alloc +" +
             std::to_string(w.thp_fault_alloc) + ", thp_fault_fallback +" +
             std::to_string(w.thp_fault_fallback) + "\n";
    out += "\nhugetlb pool growth (by the process that asked)\n";
    table(&out, section(w, {STALL_HUGETLB}, key_hugetlb),
          cell("ASKED", 8) + cell("GOT", 8) + cell("TIME", 11), [](const StallRow& r) {
            const StallStats& st = r.kinds[STALL_HUGETLB];
            return cell(std::to_string(st.count), 8) + cell(std::to_string(st.extra), 8) +
                   cell(stall_duration(st.time_ns), 11);
          });
  }
  out += "\nAllocation slow path, orders >= " + order +
         (w.alloc ? "" : " (direct compaction and reclaim only: --stalls-no-alloc)") + "\n";
  // All three kinds are passed because slow_ns reads the slow path when w.alloc is set and the
  // other two when it is not; total and other must hold whichever applies.
  table(&out, section(w, {STALL_SLOW_PATH, STALL_COMPACTION, STALL_RECLAIM}, key_slow),
        cell("TIME", 11) + cell("SHARE", 8), [&w](const StallRow& r) {
          uint64_t ns = slow_ns(w, r);
          return cell(stall_duration(ns), 11) +
                 cell(w.seconds > 0 ? fmt("%.1f %%", 100.0 * ns / 1e9 / w.seconds) : "-", 8);
        });
  out += "\nFindings\n";
  std::vector<std::string> f = stall_findings(w);
  if (f.empty()) out += "  none\n";
  for (const std::string& line : f) out += "  " + line + "\n";
  return out;
}

nlohmann::ordered_json stall_json(const StallWindow& w) {
  nlohmann::ordered_json j;
  j["seconds"] = w.seconds;
  if (w.pid)
    j["pid"] = w.pid;
  else
    j["pid"] = nullptr;
  j["alloc_traced"] = w.alloc;
  j["pmd_order"] = w.pmd_order;
  nlohmann::ordered_json bounds = nlohmann::ordered_json::array();
  for (int i = 0; i < STALL_BUCKETS - 1; i++) bounds.push_back(stall_bucket_bound(i));
  // The last bucket is open-ended and JSON has no infinity, so its bound is null. The array keeps
  // one entry per bucket.
  bounds.push_back(nullptr);
  j["bucket_upper_bounds_s"] = bounds;
  nlohmann::ordered_json procs = nlohmann::ordered_json::array();
  // All processes with activity are listed here, the overflow row too; w.top shortens only the
  // text report.
  for (const StallRow& r : w.reading.rows) {
    bool any = false;
    // Background compaction is left out of this test, so a row with nothing else shows up only in
    // background_compaction below.
    for (int k : {STALL_COMPACTION, STALL_RECLAIM, STALL_THP_FAULT, STALL_HUGETLB, STALL_SLOW_PATH})
      any |= r.kinds[k].count > 0;
    if (any) procs.push_back(row_json(w, r, false));
  }
  j["processes"] = procs;
  // Summed from the whole reading, so it also covers the rows the loop above skipped.
  j["total"] = row_json(w, stall_total(w.reading), true);
  nlohmann::ordered_json bg = nlohmann::ordered_json::array();
  for (const StallRow& r : w.reading.rows)
    if (r.kinds[STALL_BACKGROUND].count) {
      nlohmann::ordered_json b = stats_json(r.kinds[STALL_BACKGROUND], true);
      b["pid"] = r.pid;
      b["name"] = r.name;
      bg.push_back(b);
    }
  j["background_compaction"] = bg;
  if (w.vmstat_ok)
    j["vmstat"] = {{"thp_fault_alloc", w.thp_fault_alloc},
                   {"thp_fault_fallback", w.thp_fault_fallback}};
  else
    j["vmstat"] = nullptr;
  j["findings"] = stall_findings(w);
  return nlohmann::ordered_json{{"stalls", j}};
}
