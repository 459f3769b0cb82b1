// The exporter modes: each scrape reads the kernel's files afresh (into the picture kept from
// the last one, export/kept_reading.h) and renders them with prometheus_text.
#include "olvix_stat/export/exporter.h"

#include <cstdio>
#include <string>

#include "olvix_stat/export/http_endpoint.h"
#include "olvix_stat/export/metrics.h"
#include "olvix_stat/read/pagetypeinfo.h"
#include "olvix_stat/stalls/stall_metrics.h"
#include "olvix_stat/stop_signal.h"
#include "olvix_stat/export/textfile.h"

namespace {

// Only what the metrics show. The scrapes of a watch or an endpoint read the same kernel
// files again and again: their KeptReading keeps them open; --prometheus reads once, keeping
// nothing.
ReadOptions read_options(const StatOptions& o, KeptReading* kept = nullptr) {
  ReadOptions r;
  r.root = o.root;
  r.top = o.top;
  r.groups = o.groups;
  r.metrics_only = true;
  if (kept) {
    kept->processes.refresh_ns = (int64_t)(o.process_refresh * 1e9);
    r.schedule = &kept->processes;
  }
  return r;
}

int fail(const std::string& message) {
  fprintf(stderr, "olvix-stat: %s\n", message.c_str());
  return 1;
}

// A watch outlives a failed writing (a full disk): the old file stays whole, the error is
// told once for each run of failures, and the next interval tries again.
int run_textfile(const StatOptions& o) {
  KeptReading kept;
  ReadOptions r = read_options(o, &kept);
  PagetypeinfoMemo pagetypeinfo;
  if (o.watch > 0) r.pagetypeinfo_memo = &pagetypeinfo;
  if (o.watch > 0) stop_signal_fd();
  remove_stale_temporaries(o.textfile);
  bool failing = false;
  for (;;) {
    std::string error;
    // one writing reads once, keeping nothing
    bool written =
        write_textfile(o.textfile, scrape_prometheus(r, o.watch > 0 ? &kept : nullptr), &error);
    if (!written && o.watch <= 0) return fail(error);
    if (!written && !failing) fail(error);
    if (written && failing) {
      fprintf(stderr, "olvix-stat: writing %s again\n", o.textfile.c_str());
      fflush(stderr);
    }
    failing = !written;
    if (o.watch <= 0 || wait_for_stop(o.watch)) return 0;
  }
}

int run_listen(const StatOptions& o) {
  HttpEndpoint e;
  std::string error;
  if (!parse_listen_address(o.listen, &e.address, &error)) return fail(error);
  KeptReading kept;
  ReadOptions r = read_options(o, &kept);
  PagetypeinfoMemo pagetypeinfo;
  r.pagetypeinfo_memo = &pagetypeinfo;
  StallExport stalls = start_stall_export(o);
  e.metrics = [r, &kept, &stalls] {
    std::string text = scrape_prometheus(r, &kept);
    add_stall_metrics(stalls, &text);
    return text;
  };
  e.on_listening = [](const ListenAddress& a) {
    fprintf(stderr, "olvix-stat: serving http://%s/metrics\n", format_listen_address(a).c_str());
    fflush(stderr);
  };
  e.stop_fd = stop_signal_fd();
  bool served = serve_http(e, &error);
  stop_stall_export(stalls);
  return served ? 0 : fail(error);
}

}  // namespace

bool exporter_mode(const StatOptions& o) {
  return o.prometheus || !o.textfile.empty() || !o.listen.empty();
}

int run_exporter(const StatOptions& o) {
  if (o.prometheus) {
    std::string text = scrape_prometheus(read_options(o));
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0)
      return fail("cannot write to standard output");
    return 0;
  }
  if (!o.textfile.empty()) return run_textfile(o);
  return run_listen(o);
}
