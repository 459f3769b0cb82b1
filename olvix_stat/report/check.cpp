// run_check: thresholds on the available pages of the pools (pages, or % of the pool's
// total) and on the THP fault fallback ratios over the interval, as the Monitoring Plugins
// guidelines ask: the worst state wins, the text names what caused it, the performance
// data carries every figure with its thresholds.
#include "olvix_stat/report/check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "olvix_stat/read/cgroups.h"
#include "olvix_stat/report/findings.h"
#include "olvix_stat/report/readiness.h"
#include "olvix_stat/report/text_report.h"
#include "olvix_stat/report/visible.h"

namespace {

// Turns one reading, with rates when there was an interval, into a state and a single line for a
// monitoring system. run_check owns the state and three lists: problems, figures that passed, and
// performance data. It judges the pools itself and hands pointers to the same state and lists to
// the helpers for growth and group limits. The state can only get worse on the way, and the line
// is put together at the end, problems before figures. Without a readable meminfo it stops at once
// with an unknown result.
const char* state_word(CheckState s) {
  switch (s) {
    case CheckState::ok: return "OK";
    case CheckState::warning: return "WARNING";
    case CheckState::critical: return "CRITICAL";
    case CheckState::unknown: break;
  }
  return "UNKNOWN";
}

// Ranks states by their enum numbers, so the order in CheckState matters: unknown (3) outranks
// critical (2), and a critical pool together with an unreadable one ends as UNKNOWN.
void worsen(CheckState* s, CheckState to) {
  if ((int)to > (int)*s) *s = to;
}

// The threshold in pages for a pool of `total` pages (a percentage may give a fraction).
double threshold_pages(const Threshold& t, int64_t total) {
  // 10 % of 25 pages gives 2.5: 2 available pages are below it, 3 are not. The fraction is kept,
  // since rounding would move the limit.
  return t.percent ? t.value * (double)total / 100.0 : t.value;
}

// Whole numbers print without decimals and others with two: 51 gives "51", 51.2 gives "51.20".
std::string perf_number(double v) {
  char b[48];
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    snprintf(b, sizeof b, "%.0f", v);
  else
    snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// The pages of o.size_kb allocatable now without compaction (above the low watermark), summed
// over nodes or on o.node, against --warn-grow and --crit-grow.
void check_grow(const Picture& pic, const StatOptions& o, CheckState* state,
                std::vector<std::string>* problems, std::vector<std::string>* figures,
                std::vector<std::string>* perf) {
  const std::string name = std::to_string(o.size_kb) + "kB";
  const std::string where = o.node >= 0 ? " on node" + std::to_string(o.node) : "";
  Readiness r = compute_readiness(pic);
  const SizeReadiness* size = nullptr;
  for (const SizeReadiness& s : r.sizes)
    if (s.size_kb == o.size_kb) size = &s;
  // Returns nothing, so a caller can write return unknown(...) to report and leave in one
  // statement. The performance figure at the end is then not written.
  auto unknown = [&](const std::string& why) {
    worsen(state, CheckState::unknown);
    problems->push_back("allocatable " + name + " pages" + where + " unknown: " + why);
  };
  if (!r.present) return unknown("no readable proc/buddyinfo");
  if (!size || size->beyond_buddy)
    return unknown("above the buddy allocator's largest order; only an allocation can tell");
  int64_t pages = 0;
  bool found = false;
  for (const NodeReadiness& n : size->nodes) {
    // Skipped before the watermark test, so an unreadable zone on another node does not spoil the
    // answer for the node asked for.
    if (o.node >= 0 && n.node != o.node) continue;
    found = true;
    // One node without a known figure makes the whole sum unknown: leaving it out would understate
    // the pages and could raise a false alarm.
    if (!n.above_low.known()) return unknown("no readable watermarks in proc/zoneinfo");
    pages += n.above_low.n;
  }
  if (!found) return unknown("no node" + std::to_string(o.node) + " in proc/buddyinfo");
  CheckState s = CheckState::ok;
  // A negative threshold means not given. Both tests are strict, and critical comes last to
  // override warning: with 100 and 20 as thresholds, 20 pages are a warning and 19 are critical.
  if (o.warn_grow >= 0 && pages < o.warn_grow) s = CheckState::warning;
  if (o.crit_grow >= 0 && pages < o.crit_grow) s = CheckState::critical;
  worsen(state, s);
  (s == CheckState::ok ? figures : problems)
      ->push_back(name + " " + std::to_string(pages) + " pages allocatable" + where +
                  " without compaction");
  // The fields are value;warn;crit;min;max. A threshold not given leaves its field empty, and the
  // maximum is always left empty, as in 'allocatable_2048kB'=20;100;20;0;
  perf->push_back("'allocatable_" + name + "'=" + std::to_string(pages) + ";" +
                  (o.warn_grow >= 0 ? std::to_string(o.warn_grow) : "") + ";" +
                  (o.crit_grow >= 0 ? std::to_string(o.crit_grow) : "") + ";0;");
}

// --warn-group-limit and --crit-group-limit: every group's use of each hugetlb limit, the
// highest in the performance data.
void check_group_limits(const Picture& pic, const StatOptions& o, CheckState* state,
                        std::vector<std::string>* problems, std::vector<std::string>* figures,
                        std::vector<std::string>* perf) {
  bool hugetlb = false;
  for (const CgroupHierarchy& h : pic.groups.hierarchies) hugetlb |= h.hugetlb;
  if (!hugetlb) {
    worsen(state, CheckState::unknown);
    problems->push_back("no cgroup hierarchy holds hugetlb");
    return;
  }
  // Stays negative when no group yields a percentage; the performance value is then "U" instead of
  // a misleading 0 %.
  double highest = -1;
  // The list may already hold problems of earlier checks, so the "within their limits" figure
  // depends on whether this one added to it, not on whether it is empty.
  size_t before = problems->size();
  for (const Cgroup& c : pic.groups.list)
    for (const GroupHugetlb& h : c.hugetlb) {
      double pct = group_limit_percent(h);
      if (pct < 0) continue;
      highest = std::max(highest, pct);
      CheckState s = CheckState::ok;
      // Here high is bad, so the tests run the other way from the page thresholds: 90 % against a
      // limit of 90 still passes.
      if (o.warn_group_limit >= 0 && pct > o.warn_group_limit) s = CheckState::warning;
      if (o.crit_group_limit >= 0 && pct > o.crit_group_limit) s = CheckState::critical;
      worsen(state, s);
      if (s == CheckState::ok) continue;
      char b[64];
      snprintf(b, sizeof b, " hugetlb at %.1f %% of its limit", pct);
      problems->push_back("group " + visible(c.name) + " " + cgroup_size_name(h.size_kb) + b);
    }
  if (problems->size() == before) figures->push_back("groups within their hugetlb limits");
  std::string warn = o.warn_group_limit >= 0 ? perf_number(o.warn_group_limit) : "";
  std::string crit = o.crit_group_limit >= 0 ? perf_number(o.crit_group_limit) : "";
  perf->push_back("'group_limit_max'=" + (highest >= 0 ? perf_number(highest) + "%" : "U") + ";" +
                  warn + ";" + crit + ";0;100");
}

}  // namespace

CheckResult check_unknown(const std::string& why) {
  return CheckResult{CheckState::unknown, "HUGEPAGES UNKNOWN - " + visible(why) + "\n"};
}

CheckResult run_check(const Picture& pic, const Rates* rates, const StatOptions& o) {
  if (!pic.meminfo_ok)
    return check_unknown("cannot read " + pic.root + (pic.root.back() == '/' ? "" : "/") +
                         "proc/meminfo");
  CheckState state = CheckState::ok;
  std::vector<std::string> problems, figures, perf;
  bool size_found = false;
  // Without thresholds the shipped alert rules' own: WARNING below 10 % available, CRITICAL
  // when none is left of a pool that has pages.
  const Threshold warn_at = o.warn_available.set ? o.warn_available : kDefaultWarnAvailable;
  for (const Pool& p : pic.pools) {
    // A pool whose size cannot be read may be one in use: unknown, never passed over.
    if (o.size_kb ? p.size_kb != o.size_kb : p.total.known() && p.total.n == 0) continue;
    // Set before the readability test, so that an unreadable pool of the size asked for is not
    // also reported as missing.
    size_found = true;
    std::string name = std::to_string(p.size_kb) + "kB";
    Value avail = pool_available(p);
    if (!avail.known() || !p.total.known()) {
      worsen(&state, CheckState::unknown);
      problems.push_back(name + " pool unreadable");
      continue;
    }
    std::string warn, crit;
    CheckState s = CheckState::ok;
    double w = threshold_pages(warn_at, p.total.n);
    warn = perf_number(w);
    // For 512 pages and 10 % the threshold is 51.2: 51 available pages are a warning, 52 pass.
    if ((double)avail.n < w) s = CheckState::warning;
    if (o.crit_available.set) {
      double c = threshold_pages(o.crit_available, p.total.n);
      crit = perf_number(c);
      if ((double)avail.n < c) s = CheckState::critical;
    } else if (p.total.n > 0) {
      crit = "1";  // below one page: none left
      // An empty pool chosen by size does not get here: its critical field stays empty, and having
      // 0 of 0 pages is not critical by default.
      if (avail.n == 0) s = CheckState::critical;
    }
    worsen(&state, s);
    std::string fig = name + " " + std::to_string(avail.n) + " of " +
                      count_text(p.total.n, "page", "pages") + " available";
    (s == CheckState::ok ? figures : problems).push_back(fig);
    perf.push_back("'available_" + name + "'=" + std::to_string(avail.n) + ";" + warn + ";" + crit +
                   ";0;" + std::to_string(p.total.n));
  }
  // An unreadable folder can leave the list of pools short or empty, and the loop above would then
  // find nothing wrong. The path is compared exactly, so it must stay the one the reader reports.
  for (const ReadError& e : pic.errors)
    if (e.path == "sys/kernel/mm/hugepages") {
      worsen(&state, CheckState::unknown);
      problems.push_back("sys/kernel/mm/hugepages unreadable (" + e.what + ")");
    }
  // A mistyped or unsupported size must not pass as OK merely because no pool was judged.
  if (o.size_kb && !size_found) {
    worsen(&state, CheckState::unknown);
    problems.push_back("no hugetlb pool of size " + std::to_string(o.size_kb) + "kB");
  }
  if (o.warn_grow >= 0 || o.crit_grow >= 0) check_grow(pic, o, &state, &problems, &figures, &perf);
  bool fallback_thresholds = o.warn_fallback >= 0 || o.crit_fallback >= 0;
  // The fallback ratios go into the performance data whenever there are rates, even without
  // thresholds to judge them.
  if (rates) {
    struct Ratio {
      std::string label;
      std::optional<double> r;
      int64_t events;
    };
    std::vector<Ratio> ratios;
    ratios.push_back(
        {"fault",
         rates->fallback_ratio.count("fault") ? rates->fallback_ratio.at("fault") : std::nullopt,
         events_of(*rates, "fault")});
    for (const auto& [kb, r] : rates->size_fallback_ratio)
      ratios.push_back({std::to_string(kb) + "kB", r, size_events_of(*rates, kb)});
    std::string warn = o.warn_fallback >= 0 ? perf_number(o.warn_fallback) : "";
    std::string crit = o.crit_fallback >= 0 ? perf_number(o.crit_fallback) : "";
    for (const auto& [label, r, events] : ratios) {
      // A fault fallback ratio with no faults in the interval is undetermined ("U").
      perf.push_back("'fallback_" + label + "'=" + (r ? perf_number(*r * 100) + "%" : "U") + ";" +
                     warn + ";" + crit + ";0;100");
      // Too few faults in the interval to judge: shown, never fired.
      if (!r || !enough_events(*rates, events)) continue;
      // Ratios are fractions while the thresholds are percentages: 0.25 is compared as 25.
      double pct = *r * 100;
      CheckState s = CheckState::ok;
      if (o.warn_fallback >= 0 && pct > o.warn_fallback) s = CheckState::warning;
      if (o.crit_fallback >= 0 && pct > o.crit_fallback) s = CheckState::critical;
      worsen(&state, s);
      if (s != CheckState::ok) {
        char b[96];
        // The general ratio reads "THP page fault fallback", a single size reads "THP 64kB fault
        // fallback".
        snprintf(b, sizeof b, "THP %s fault fallback %.1f %% over %.0f s",
                 label == "fault" ? "page" : label.c_str(), pct, rates->seconds);
        problems.push_back(b);
      }
    }
  } else if (fallback_thresholds) {
    // Thresholds that were asked for but cannot be judged give unknown, so a missing interval does
    // not look like a pass.
    worsen(&state, CheckState::unknown);
    problems.push_back("no interval for the fallback thresholds");
  }
  if (o.warn_group_limit >= 0 || o.crit_group_limit >= 0)
    check_group_limits(pic, o, &state, &problems, &figures, &perf);
  std::vector<std::string> shown = problems;
  shown.insert(shown.end(), figures.begin(), figures.end());
  std::string text;
  for (const std::string& s : shown) text += (text.empty() ? "" : ", ") + s;
  // Fallback ratios that pass add performance data but no text, so this can be reached with perf
  // filled.
  if (text.empty()) text = "no hugetlb pages configured";
  std::string line = std::string("HUGEPAGES ") + state_word(state) + " - " + text;
  if (!perf.empty()) {
    line += " |";
    for (const std::string& p : perf) line += " " + p;
  }
  // The newline is added after visible, so that it stays a real line end whatever visible does to
  // control characters.
  return CheckResult{state, visible(line) + "\n"};
}
