// Rendering the stall map's totals as Prometheus families. The map holds totals since the
// programs were attached, so every family is a counter (the histogram's buckets cumulative).
#include "olvix_stat/stalls/stall_metrics.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "olvix_stat/export/metrics.h"

namespace {

// Turns a stall reading into Prometheus text and carries the trace behind it through an exporter's
// life. stall_metrics_text ranks the processes with top_rows, then writes each family as one head
// call followed by its series calls. attach_stalls fills a StallExport, add_stall_metrics reads
// its trace once per scrape, and stop_stall_export ends it. When tracing is wanted but could not
// be attached or read, the scrape gets an error series from add_scrape_error in place of the stall
// families.
struct Label {
  const char* name;
  std::string value;
};

void series(std::string* out, const char* name, const std::vector<Label>& labels, double v) {
  *out += name;
  if (!labels.empty()) {
    *out += '{';
    for (size_t i = 0; i < labels.size(); i++) {
      *out += std::string(i ? "," : "") + labels[i].name + "=\"";
      // Values such as command names are free text, so they go through append_label_value instead
      // of straight between the quotes.
      append_label_value(out, labels[i].value);
      *out += '"';
    }
    *out += '}';
  }
  char b[40];
  // to_chars writes no terminating zero, so the text is taken up to end. The shortest form of a
  // double needs at most 24 characters, which fits b.
  auto end = std::to_chars(b, b + sizeof(b), v).ptr;  // the shortest form that reads back as v
  *out += ' ';
  out->append(b, end);
  *out += '\n';
}

// The format wants HELP and TYPE ahead of a family's samples, so call this once per family before
// its first series.
void head(std::string* out, const char* name, const char* type, const char* help) {
  *out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

struct Kind {
  int kind;
  const char* name;
};
// The kinds reported as durations, in the order their series appear. THP faults and hugetlb growth
// are absent because they are reported as outcomes, in families of their own.
const Kind kTimed[] = {{STALL_COMPACTION, "direct_compaction"},
                       {STALL_RECLAIM, "direct_reclaim"},
                       {STALL_BACKGROUND, "background_compaction"},
                       {STALL_SLOW_PATH, "huge_slow_path"}};

// The top rows by key and one "other" row holding the rest (and the map's own overflow).
std::vector<StallRow> top_rows(const StallReading& r, int top, uint64_t (*key)(const StallRow&)) {
  // These point into r.rows, which stays unchanged here. Rows with a zero key are dropped, and the
  // map's overflow row waits for its own loop below.
  std::vector<const StallRow*> rows;
  for (const StallRow& row : r.rows)
    if (row.pid != STALL_OTHER_PID && key(row) > 0) rows.push_back(&row);
  // Being stable, the sort leaves processes with equal keys in the order of the reading.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const StallRow* a, const StallRow* b) { return key(*a) > key(*b); });
  std::vector<StallRow> out;
  StallRow other;
  other.pid = STALL_OTHER_PID;
  auto fold = [&other](const StallRow& row) {
    for (int k = 0; k < STALL_KINDS; k++) add_stall_stats(&other.kinds[k], row.kinds[k]);
  };
  // With top 2 and keys 9, 5 and 3, the first two keep rows of their own and the third is folded
  // into other.
  for (size_t i = 0; i < rows.size(); i++)
    if ((int)i < top)
      out.push_back(*rows[i]);
    else
      fold(*rows[i]);
  for (const StallRow& row : r.rows)
    if (row.pid == STALL_OTHER_PID) fold(row);
  // Added even when it is all zeros, so the pid="other" series are there in each scrape.
  out.push_back(other);
  return out;
}

// Adding the count to the time keeps a process whose stalls measured 0 ns above zero, so top_rows
// does not drop it.
uint64_t stall_order(const StallRow& r) {
  uint64_t n = 0;
  for (const Kind& k : kTimed) n += r.kinds[k.kind].time_ns + r.kinds[k.kind].count;
  return n;
}

uint64_t thp_key(const StallRow& r) { return r.kinds[STALL_THP_FAULT].count; }

std::string pid_label(const StallRow& r) {
  return r.pid == STALL_OTHER_PID ? "other" : std::to_string(r.pid);
}

}  // namespace

std::string stall_metrics_text(const StallReading& r, int top, bool alloc) {
  std::string out;
  std::vector<StallRow> rows = top_rows(r, top, stall_order);
  head(&out, "olvix_stall_seconds_total", "counter",
       "Time spent in allocation stalls by kind, per process (the top ones, the rest as "
       "pid=\"other\"), since the stall programs were attached.");
  for (const StallRow& row : rows)
    for (const Kind& k : kTimed)
      series(&out, "olvix_stall_seconds_total",
             {{"kind", k.name}, {"pid", pid_label(row)}, {"name", row.name}},
             row.kinds[k.kind].time_ns / 1e9);
  head(&out, "olvix_stall_events_total", "counter",
       "Allocation stalls by kind, per process (the top ones, the rest as pid=\"other\").");
  for (const StallRow& row : rows)
    for (const Kind& k : kTimed)
      series(&out, "olvix_stall_events_total",
             {{"kind", k.name}, {"pid", pid_label(row)}, {"name", row.name}},
             (double)row.kinds[k.kind].count);
  head(&out, "olvix_stall_latency_seconds", "histogram",
       "How long each allocation stall lasted, by kind, in seconds.");
  for (const Kind& k : kTimed) {
    StallStats t;
    // Sums all rows of the reading, not the top ones, so the histogram does not depend on top.
    for (const StallRow& row : r.rows) add_stall_stats(&t, row.kinds[k.kind]);
    uint64_t cumulative = 0;
    for (int i = 0; i < STALL_BUCKETS - 1; i++) {
      // Prometheus buckets include the ones below them: own counts of 3, 2 and 0 are written as 3,
      // 5 and 5.
      cumulative += t.buckets[i];
      char le[32];
      // Gives the bound as short text, such as 1.6e-05 for 16 us.
      snprintf(le, sizeof(le), "%.9g", stall_bucket_bound(i));
      series(&out, "olvix_stall_latency_seconds_bucket", {{"kind", k.name}, {"le", le}},
             (double)cumulative);
    }
    // The loop stops before the open-ended last bucket; the total count stands for it here, so
    // +Inf and _count agree.
    series(&out, "olvix_stall_latency_seconds_bucket", {{"kind", k.name}, {"le", "+Inf"}},
           (double)t.count);
    series(&out, "olvix_stall_latency_seconds_sum", {{"kind", k.name}}, t.time_ns / 1e9);
    series(&out, "olvix_stall_latency_seconds_count", {{"kind", k.name}}, (double)t.count);
  }
  // Without allocation tracing the outcome families are left out entirely, not written as zeros.
  if (!alloc) return out;
  head(&out, "olvix_thp_fault_outcomes_total", "counter",
       "THP page faults by final outcome (got a huge page or fell back), per process (the top "
       "ones, the rest as pid=\"other\"); their sum by result is every fault's.");
  // Ranked afresh by fault count, so the processes named here can differ from those in the stall
  // families.
  for (const StallRow& row : top_rows(r, top, thp_key)) {
    const StallStats& s = row.kinds[STALL_THP_FAULT];
    series(&out, "olvix_thp_fault_outcomes_total",
           {{"result", "got"}, {"pid", pid_label(row)}, {"name", row.name}}, (double)s.extra);
    series(&out, "olvix_thp_fault_outcomes_total",
           {{"result", "fell_back"}, {"pid", pid_label(row)}, {"name", row.name}},
           (double)s.extra2);
  }
  // These totals run over all rows and carry no pid label, so top plays no part.
  uint64_t asked = 0, got = 0;
  for (const StallRow& row : r.rows) {
    asked += row.kinds[STALL_HUGETLB].count;
    got += row.kinds[STALL_HUGETLB].extra;
  }
  head(&out, "olvix_hugetlb_grow_pages_total", "counter",
       "hugetlb pool pages asked for (nr_hugepages writes, surplus pages at fault time) and got.");
  series(&out, "olvix_hugetlb_grow_pages_total", {{"result", "asked"}}, (double)asked);
  series(&out, "olvix_hugetlb_grow_pages_total", {{"result", "got"}}, (double)got);
  return out;
}

// Edits finished text in place: the new sample must join its family's block, since the format
// keeps the samples of one family together.
void add_scrape_error(std::string* text, const std::string& source, const std::string& reason) {
  std::string line;
  series(&line, "olvix_scrape_errors", {{"source", source}, {"reason", reason}}, 1);
  const std::string type = "# TYPE olvix_scrape_errors gauge\n";
  size_t at = text->find(type);
  if (at == std::string::npos) {
    *text +=
        "# HELP olvix_scrape_errors 1 for each file that exists but could not be read or "
        "parsed in this scrape.\n" +
        type + line;
    return;
  }
  // Steps over the TYPE line, then over each existing sample, so that the new line lands after the
  // last one. The 20 is the length of the prefix compared.
  at += type.size();
  while (text->compare(at, 20, "olvix_scrape_errors{") == 0) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  text->insert(at, line);
  // The count of failed sources beside the per-source series counts this one too.
  const std::string count = "\nolvix_scrape_error_sources ";
  size_t c = text->find(count);
  if (c == std::string::npos) return;
  c += count.size();
  size_t end = text->find('\n', c);
  if (end == std::string::npos) return;
  long n = strtol(text->c_str() + c, nullptr, 10);
  // Only the digits up to the newline are replaced, so "2" becomes "3" and the rest of the text
  // stays as it was.
  text->replace(c, end - c, std::to_string(n + 1));
}

StallExport attach_stalls(const StatOptions& o) {
  StallExport e;
  e.wanted = o.stalls > 0;
  e.top = o.top;
  e.alloc = !o.stalls_no_alloc;
  if (!e.wanted) return e;
  // The trace is started only when this gives no reason against it; otherwise that reason stays in
  // e.error and e.trace stays null.
  e.error = stall_trace_unavailable();
  if (e.error.empty()) {
    StallTraceOptions to;
    to.pid = (uint32_t)o.pid;
    to.alloc = e.alloc;
    e.trace = start_stall_trace(to, &e.error);
  }
  return e;
}

StallExport start_stall_export(const StatOptions& o) {
  StallExport e = attach_stalls(o);
  if (e.wanted && !e.trace)
    fprintf(stderr, "olvix-stat: %s; serving the other metrics\n", e.error.c_str());
  return e;
}

void add_stall_metrics(StallExport& e, std::string* text) {
  if (!e.wanted) return;
  StallReading r;
  // A copy for this scrape: a failed read fills it without touching e.error, so the reason from
  // attaching is kept and a later scrape can succeed.
  std::string error = e.error;
  if (e.trace && read_stall_trace(e.trace, &r, &error)) {
    *text += stall_metrics_text(r, e.top, e.alloc);
    return;
  }
  add_scrape_error(text, "stalls", error);
}

void stop_stall_export(StallExport& e) {
  stop_stall_trace(e.trace);
  // Cleared so that a later scrape does not read a trace that has been stopped.
  e.trace = nullptr;
}
