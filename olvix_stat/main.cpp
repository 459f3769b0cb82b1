// The program entry of olvix-stat: the options, then one report (text, JSON or the findings
// explained), a watch that reports again every S seconds until SIGINT or SIGTERM, or a check.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "olvix_stat/report/check.h"
#include "olvix_stat/report/findings.h"
#include "olvix_stat/report/json_report.h"
#include "olvix_stat/export/exporter.h"
#include "olvix_stat/options.h"
#include "olvix_stat/read/picture.h"
#include "olvix_stat/read/process_walk.h"
#include "olvix_stat/report/rates.h"
#include "olvix_stat/read/source.h"
#include "olvix_stat/stop_signal.h"
#include "olvix_stat/report/text_report.h"

namespace {

ReadOptions read_options(const StatOptions& o) {
  ReadOptions r;
  r.root = o.root;
  r.top = o.check ? 0 : o.top;
  r.capture_dir = o.capture_dir;
  r.capture_processes = o.capture_processes;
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

std::string report(const StatOptions& o, const Picture& pic, const Rates* rates) {
  std::vector<Finding> f = find_findings(pic, rates);
  if (o.json) return json_line(picture_json(pic, rates, f));
  if (o.explain) return explain_text(f);
  return text_report(pic, rates, f, o.top);
}

int run_watch(const StatOptions& o) {
  stop_signal_fd();
  ReadOptions ro = read_options(o);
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
    CheckResult c = run_check(pic, have_rates ? &rates : nullptr, o);
    if (!emit(c.line)) return 3;
    return (int)c.state;
  }
  if (!emit(report(o, pic, have_rates ? &rates : nullptr))) return 1;
  if (!pic.meminfo_ok) {
    fprintf(stderr, "olvix-stat: cannot read %s\n", join_root(o.root, "proc/meminfo").c_str());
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
    fprintf(stderr, "error: %s\n%s", error.c_str(), stat_usage_text().c_str());
    return check_mode ? 3 : 2;
  }
  if (opts.help) return emit(stat_usage_text()) ? 0 : 1;
  if (opts.version) return emit(stat_version_text()) ? 0 : 1;
  if (exporter_mode(opts)) return run_exporter(opts);
  return opts.watch > 0 ? run_watch(opts) : run_once(opts);
}
