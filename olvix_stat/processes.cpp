// The process scan. smaps_rollup gives a process's THP and hugetlb totals in one file (no walk
// over each mapping); status adds the name, and HugetlbPages where there is no rollup.
#include "olvix_stat/processes.h"

#include <algorithm>

#include "olvix_stat/parse.h"

namespace {

bool is_pid(const std::string& s) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// a + b of known values; unknown parts count as 0.
int64_t sum_known(std::initializer_list<Value> vs) {
  int64_t r = 0;
  for (const Value& v : vs)
    if (v.known() && __builtin_add_overflow(r, v.n, &r)) r = INT64_MAX;
  return r;
}

}  // namespace

bool read_process(Source& src, const std::string& pid, ProcessUsage* out) {
  ProcessUsage p;
  p.pid = std::stoi(pid);
  std::string status, rollup;
  std::vector<ReadError>* saved = src.errors;
  src.errors = nullptr;  // a process that cannot be read is counted, not listed as an error
  Value::State s1 = read_file_text(src, "proc/" + pid + "/status", &status);
  Value::State s2 = s1 == Value::State::known
                        ? read_file_text(src, "proc/" + pid + "/smaps_rollup", &rollup)
                        : s1;
  src.errors = saved;
  // Without status the process has gone (or is hidden); a rollup that cannot be opened while
  // status can means access was denied. An absent rollup with a readable status is a kernel
  // without smaps_rollup: status alone then.
  if (s1 != Value::State::known || s2 == Value::State::unreadable) return false;
  p.name = parse_status_name(status);
  parse_colon_lines(status, [&p](const std::string& k, Value v) {
    if (k == "HugetlbPages") p.status_hugetlb_kb = v;
  });
  parse_colon_lines(rollup, [&p](const std::string& k, Value v) {
    if (k == "AnonHugePages") p.anon_kb = v;
    else if (k == "ShmemPmdMapped") p.shmem_pmd_kb = v;
    else if (k == "FilePmdMapped") p.file_pmd_kb = v;
    else if (k == "Shared_Hugetlb") p.shared_hugetlb_kb = v;
    else if (k == "Private_Hugetlb") p.private_hugetlb_kb = v;
  });
  if (p.shared_hugetlb_kb.known() || p.private_hugetlb_kb.known())
    p.hugetlb_kb = sum_known({p.shared_hugetlb_kb, p.private_hugetlb_kb});
  else
    p.hugetlb_kb = sum_known({p.status_hugetlb_kb});
  p.thp_kb = sum_known({p.anon_kb, p.shmem_pmd_kb, p.file_pmd_kb});
  *out = p;
  return true;
}

void scan_processes(Source& src, int top, Picture* pic, void (*between)()) {
  std::vector<std::string> names;
  std::vector<ReadError>* saved = src.errors;
  bool saved_capture = src.capture;
  if (list_folder(src, "proc", &names) != Value::State::known) return;
  if (between) between();
  std::vector<ProcessUsage> held;
  for (const std::string& n : names) {
    if (!is_pid(n)) continue;
    ProcessUsage p;
    if (!read_process(src, n, &p)) {
      pic->unreadable_processes++;
      continue;
    }
    pic->processes_seen++;
    if (p.hugetlb_kb > 0 || p.thp_kb > 0) held.push_back(p);
  }
  src.errors = saved;
  src.capture = saved_capture;
  auto weight = [](const ProcessUsage& p) {
    int64_t w;
    return __builtin_add_overflow(p.hugetlb_kb, p.thp_kb, &w) ? INT64_MAX : w;
  };
  std::sort(held.begin(), held.end(), [&](const ProcessUsage& a, const ProcessUsage& b) {
    int64_t wa = weight(a), wb = weight(b);
    return wa != wb ? wa > wb : a.pid < b.pid;
  });
  if ((int)held.size() > top) held.resize((size_t)top);
  pic->processes = std::move(held);
  pic->processes_scanned = true;
}
