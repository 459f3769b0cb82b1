// The --stalls mode: the programs attached for the whole run, the map read once per report,
// proc/vmstat's THP fault counters read at both ends of each window beside it; without BPF,
// the memory pressure and the compaction and reclaim counters over the window instead.
#include "olvix_stat/stalls/stall_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>

#include "olvix_stat/read/source.h"
#include "olvix_stat/read/vmstat.h"
#include "olvix_stat/report/json_report.h"
#include "olvix_stat/stalls/stall_report.h"
#include "olvix_stat/stalls/stall_trace.h"
#include "olvix_stat/stop_signal.h"

namespace {

std::string file_text(const std::string& root, const std::string& rel, bool* ok) {
  Source src = source_at(root);
  src.capture = false;
  std::string text;
  *ok = read_file_text(src, rel, &text) == Value::State::known;
  return text;
}

std::map<std::string, int64_t> vmstat_now(const std::string& root, bool* ok) {
  std::map<std::string, int64_t> m;
  std::string text = file_text(root, "proc/vmstat", ok);
  if (*ok)
    parse_vmstat_lines(text, [&](std::string_view k, Value v) {
      if (v.known()) m[std::string(k)] = v.n;
    });
  return m;
}

uint64_t grew(const std::map<std::string, int64_t>& a, const std::map<std::string, int64_t>& b,
              const std::string& key) {
  auto x = a.find(key), y = b.find(key);
  if (x == a.end() || y == b.end() || y->second < x->second) return 0;
  return (uint64_t)(y->second - x->second);
}

// The bracketed word of THP's defrag setting.
std::string defrag_setting(const std::string& root) {
  bool ok = false;
  std::string t = file_text(root, "sys/kernel/mm/transparent_hugepage/defrag", &ok);
  size_t a = t.find('['), b = t.find(']');
  return ok && a != std::string::npos && b > a ? t.substr(a + 1, b - a - 1) : "";
}

bool emit(const std::string& text) {
  if (fputs(text.c_str(), stdout) < 0 || fflush(stdout) != 0) {
    fprintf(stderr, "olvix-stat: cannot write the report\n");
    return false;
  }
  return true;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Pressure's "some"/"full" total stall time in microseconds.
std::map<std::string, int64_t> pressure_now(const std::string& root, bool* ok) {
  std::map<std::string, int64_t> m;
  std::string text = file_text(root, "proc/pressure/memory", ok);
  size_t pos = 0;
  while (*ok && pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    size_t t = line.find("total=");
    if (t != std::string::npos) m[line.substr(0, line.find(' '))] = atoll(line.c_str() + t + 6);
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  return m;
}

const char* const kCounterKeys[] = {
    "compact_stall",     "compact_fail",       "compact_success", "compact_daemon_wake",
    "allocstall_normal", "allocstall_movable", "pgscan_direct",   "pgsteal_direct",
    "thp_fault_alloc",   "thp_fault_fallback"};

// The view without BPF over one window, labelled as such.
int counter_view(const StatOptions& o, const std::string& why) {
  fprintf(stderr, "olvix-stat: %s\n", why.c_str());
  bool vm_ok = false, psi_ok = false, ignored = false;
  auto vm0 = vmstat_now(o.root, &vm_ok);
  auto psi0 = pressure_now(o.root, &psi_ok);
  double t0 = now_seconds();
  stop_signal_fd();
  wait_for_stop(o.stalls);
  double secs = now_seconds() - t0;
  auto vm1 = vmstat_now(o.root, &vm_ok);
  auto psi1 = pressure_now(o.root, &ignored);
  char head[64];
  snprintf(head, sizeof(head), "Allocation stalls over %.1f s", secs);
  std::string out = head + std::string(": no per-process trace (") + why +
                    "); the kernel's counters over the window instead\n";
  nlohmann::ordered_json j;
  j["seconds"] = secs;
  j["traced"] = false;
  j["reason"] = why;
  out += "\nMemory pressure stall information (proc/pressure/memory)\n";
  if (!psi_ok) out += "  unavailable\n";
  for (const char* kind : {"some", "full"}) {
    if (!psi_ok || !psi0.count(kind) || !psi1.count(kind)) continue;
    double stalled = (psi1[kind] - psi0[kind]) / 1e6;
    char line[160];
    snprintf(line, sizeof(line), "  %-5s %.3f s stalled of %.1f s (%.1f %%)\n", kind, stalled, secs,
             secs > 0 ? 100 * stalled / secs : 0);
    out += line;
    j["pressure"][kind] = {{"stalled_s", stalled}, {"share", secs > 0 ? stalled / secs : 0}};
  }
  if (!psi_ok) j["pressure"] = nullptr;
  out += "\nCompaction and reclaim counters (proc/vmstat): growth and rate over the window\n";
  if (!vm_ok) out += "  unavailable\n";
  for (const char* key : kCounterKeys) {
    if (!vm_ok || !vm0.count(key) || !vm1.count(key)) continue;
    uint64_t d = grew(vm0, vm1, key);
    char line[160];
    snprintf(line, sizeof(line), "  %-20s +%llu (%.1f/s)\n", key, (unsigned long long)d,
             secs > 0 ? d / secs : 0);
    out += line;
    j["counters"][key] = d;
  }
  if (!vm_ok) j["counters"] = nullptr;
  emit(o.json ? json_line(nlohmann::ordered_json{{"stalls", j}}) : out);
  return 1;
}

}  // namespace

int run_stalls(const StatOptions& o) {
  std::string why = stall_trace_unavailable();
  if (!why.empty()) return counter_view(o, why);
  StallTraceOptions to;
  to.pid = (uint32_t)o.pid;
  to.alloc = !o.stalls_no_alloc;
  std::string error;
  stop_signal_fd();
  StallTrace* t = start_stall_trace(to, &error);
  if (!t) {
    fprintf(stderr, "olvix-stat: %s\n", error.c_str());
    return 1;
  }
  StallWindow w;
  w.alloc = to.alloc;
  w.pid = to.pid;
  w.top = o.top;
  w.pmd_order = pmd_order("/");
  StallReading before;
  bool vm_ok = false;
  auto vm0 = vmstat_now("/", &vm_ok);
  double start = now_seconds(), t0 = start;
  int status = 0;
  for (bool stopped = false; !stopped;) {
    double left = o.stalls - (now_seconds() - start);
    double step = o.watch > 0 && o.watch < left ? o.watch : left;
    stopped = step <= 0 || wait_for_stop(step) || step >= left;
    StallReading now;
    if (!read_stall_trace(t, &now, &error)) {
      fprintf(stderr, "olvix-stat: %s\n", error.c_str());
      status = 1;
      break;
    }
    double t1 = now_seconds();
    bool ok1 = false;
    auto vm1 = vmstat_now("/", &ok1);
    w.reading = reading_difference(now, before);
    w.seconds = t1 - t0;
    w.vmstat_ok = vm_ok && ok1;
    w.thp_fault_alloc = grew(vm0, vm1, "thp_fault_alloc");
    w.thp_fault_fallback = grew(vm0, vm1, "thp_fault_fallback");
    w.defrag = defrag_setting("/");
    std::string text = o.json ? json_line(stall_json(w)) : stall_text(w);
    if (!emit(o.watch > 0 && !o.json && t0 != start ? "\n" + text : text)) {
      status = 1;
      break;
    }
    before = std::move(now);
    vm0 = std::move(vm1);
    vm_ok = ok1;
    t0 = t1;
  }
  stop_stall_trace(t);
  return status;
}
