// The program entry of olvix-stat: the options, then one report (text, JSON or the findings
// explained), a watch that reports again every S seconds until SIGINT or SIGTERM, a check,
// the exporter, or the live view.
#include <sys/stat.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "olvix_stat/report/check.h"
#include "olvix_stat/report/findings.h"
#include "olvix_stat/report/json_report.h"
#include "olvix_stat/report/readiness_report.h"
#include "olvix_stat/live/live.h"
#include "olvix_stat/export/exporter.h"
#include "olvix_stat/options.h"
#include "olvix_stat/read/capture.h"
#include "olvix_stat/read/pagetypeinfo.h"
#include "olvix_stat/read/picture.h"
#include "olvix_stat/read/process_walk.h"
#include "olvix_stat/report/rates.h"
#include "olvix_stat/read/source.h"
#include "olvix_stat/stalls/stall_run.h"
#include "olvix_stat/stop_signal.h"
#include "olvix_stat/report/text_report.h"
#include "olvix_stat/report/visible.h"

namespace {

ReadOptions read_options(const StatOptions& o) {
  ReadOptions r;
  r.root = o.root;
  r.top = o.check ? 0 : o.top;
  r.groups = o.groups;
  if (o.check) {
    // A check walks the groups only for its group thresholds, keeping every group above one.
    bool limits = o.warn_group_limit >= 0 || o.crit_group_limit >= 0;
    r.groups = limits ? std::max(o.groups, 1) : 0;
    r.groups_keep_percent = 100;
    for (double p : {o.warn_group_limit, o.crit_group_limit})
      if (p >= 0) r.groups_keep_percent = std::min(r.groups_keep_percent, p);
  }
  r.capture_dir = o.capture_dir;
  r.capture_processes = o.capture_processes;
  // The kernel takes long over pagetypeinfo: only the outputs showing the compaction bound
  // (JSON, --explain) read it.
  r.pagetypeinfo = o.json || o.explain;
  return r;
}

// Writes the output; false (with a message) when standard output fails.
bool emit(const std::string& text) {
  if (fputs(text.c_str(), stdout) < 0 || fflush(stdout) != 0) {
    fprintf(stderr, "olvix-stat: cannot write the report: %s\n", strerror(errno));
    return false;
  }
  return true;
}

// The terminal's width from COLUMNS when it is narrower than the report, down to 80.
size_t report_columns() {
  const char* c = getenv("COLUMNS");
  char* end = nullptr;
  long n = c && *c ? strtol(c, &end, 10) : 0;
  if (!c || !*c || *end || n <= 0 || n >= (long)kReportColumns) return kReportColumns;
  return n < (long)kNarrowestColumns ? kNarrowestColumns : (size_t)n;
}

std::string report(const StatOptions& o, const Picture& pic, Rates* rates) {
  if (rates) rates->min_faults = o.min_faults;
  std::vector<Finding> f = find_findings(pic, rates);
  if (o.json) return json_line(picture_json(pic, rates, f));
  if (o.explain)
    return explain_text(f, pic, report_columns()) + readiness_explain(pic, report_columns());
  return text_report(pic, rates, f, o.top, report_columns());
}

void complain(const std::string& what) {
  fprintf(stderr, "olvix-stat: %s\n", visible(what).c_str());
}

// A --root that is no folder stops the program before it reads anything: "" when it is one.
std::string root_problem(const StatOptions& o) {
  struct stat st;
  if (stat(o.root.c_str(), &st) != 0) return "--root " + o.root + ": " + strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "--root " + o.root + ": " + strerror(ENOTDIR);
  return "";
}

// The capture's failures noted during the reading, as one message; "" when there are none.
std::string capture_problem(const Picture& pic) {
  for (const ReadError& e : pic.errors)
    if (e.what.compare(0, 9, "capture: ") == 0) return e.what.substr(9);
  return "";
}

int run_watch(const StatOptions& o) {
  stop_signal_fd();
  ReadOptions ro = read_options(o);
  PagetypeinfoMemo pagetypeinfo;
  ro.pagetypeinfo_memo = &pagetypeinfo;
  ProcessSchedule schedule;
  schedule.refresh_ns = (int64_t)(o.process_refresh * 1e9);
  ro.schedule = &schedule;
  Picture prev = read_picture(ro);
  if (!emit(report(o, prev, nullptr))) return 1;
  while (!wait_for_stop(o.watch)) {
    Picture now = read_picture(ro);
    Rates r = compute_rates(prev, now);
    if (!emit((o.json ? "" : "\n") + report(o, now, &r))) return 1;
    prev = std::move(now);
  }
  return 0;
}

int run_once(const StatOptions& o) {
  ReadOptions ro = read_options(o);
  std::string error;
  if (!o.capture_dir.empty() && !prepare_capture(o.capture_dir, &error)) {
    complain("cannot write the capture into " + o.capture_dir + ": " + error);
    return 1;
  }
  Picture pic = read_picture(ro);
  Rates rates;
  bool have_rates = false;
  if (o.interval > 0) {
    stop_signal_fd();
    if (wait_for_stop(o.interval)) {
      // A check always says something: interrupted before its second reading, it is unknown.
      if (o.check) return emit(check_unknown("interrupted before the second reading").line), 3;
      return 0;
    }
    Picture second = read_picture(ro);
    rates = compute_rates(pic, second);
    pic = std::move(second);
    have_rates = true;
  }
  if (o.check) {
    rates.min_faults = o.min_faults;
    CheckResult c = run_check(pic, have_rates ? &rates : nullptr, o);
    if (!emit(c.line)) return 3;
    return (int)c.state;
  }
  if (!o.capture_dir.empty()) {
    if (error = capture_problem(pic); error.empty())
      write_capture_stamp(o.capture_dir, pic, &error);
    if (!error.empty()) {
      complain("cannot write the capture into " + o.capture_dir + ": " + error);
      return 1;
    }
  }
  if (!emit(report(o, pic, have_rates ? &rates : nullptr))) return 1;
  if (!pic.meminfo_ok) {
    complain("cannot read " + join_root(o.root, "proc/meminfo"));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  StatOptions opts;
  std::string error;
  bool check_mode = false;
  for (int i = 1; i < argc; i++) check_mode |= std::string(argv[i]) == "--check";
  if (!parse_stat_options(argc, argv, &opts, &error)) {
    // A monitoring system reads the plugin's standard output: the error goes there too.
    if (check_mode) emit(check_unknown(error).line);
    fputs(usage_error_text(error).c_str(), stderr);
    return check_mode ? 3 : 2;
  }
  if (opts.help) return emit(stat_usage_text()) ? 0 : 1;
  if (opts.version) return emit(stat_version_text()) ? 0 : 1;
  if (opts.live) return run_live(opts);
  if (exporter_mode(opts)) return run_exporter(opts);
  if (std::string why = root_problem(opts); !why.empty()) {
    if (opts.check) return emit(check_unknown(why).line), 3;
    complain(why);
    return 1;
  }
  if (opts.stalls > 0) return run_stalls(opts);
  return opts.watch > 0 ? run_watch(opts) : run_once(opts);
}
