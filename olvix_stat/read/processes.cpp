// The process scan. status gives the name, HugetlbPages and the resident memory by kind;
// smaps_rollup gives the THP totals, at the cost of a walk over the process's page tables,
// so it is read only where a PMD-mapped THP can be.
#include "olvix_stat/read/processes.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "kernel_text/scan.h"
#include "olvix_stat/read/common.h"
#include "olvix_stat/read/file_cache.h"
#include "olvix_stat/read/reservations.h"

std::string parse_status_name(const std::string& text) {
  size_t pos = text.compare(0, 5, "Name:") == 0 ? 0 : text.find("\nName:");
  if (pos == std::string::npos) return "";
  if (pos > 0) pos++;
  size_t b = pos + 5;
  size_t e = text.find('\n', b);
  if (e == std::string::npos) e = text.size();
  if (b < e && (text[b] == '\t' || text[b] == ' ')) b++;  // the kernel writes "Name:\t"
  std::string name;
  for (size_t i = b; i < e; i++) {
    if (text[i] == '\\' && i + 1 < e && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      name += text[++i] == 'n' ? '\n' : '\\';
      continue;
    }
    name += text[i];
  }
  return name;
}

namespace {

bool is_pid(const std::string& s) {
  if (s.empty() || s.size() > 9 || s[0] == '0') return false;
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

// The kept descriptors take at most half of the descriptors this process may open.
size_t kept_status_limit() {
  static const size_t limit = [] {
    struct rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return (size_t)512;
    return (size_t)(r.rlim_cur / 2);
  }();
  return limit;
}

// proc/<pid>/status or statm through the memo's kept descriptor (opened and kept on first use);
// false when it cannot be read so (no memo, a capture, not procfs, exited): read it by its path
// then. *continued: read through the descriptor of the scan before, so the same process.
bool read_kept_status(Source& src, ProcessMemo* memo, int pid, const std::string& rel, bool statm,
                      std::string* out, bool* continued) {
  *continued = false;
  if (!memo || !src.capture_dir.empty() || !src.proc_is_procfs) return false;
  auto it = memo->status.find(pid);
  if (it != memo->status.end()) {
    if (it->second.statm == statm &&
        read_descriptor(it->second.fd, true, true, kMaxFileBytes, out) == 0 && !out->empty()) {
      it->second.scan = memo->scans;
      *continued = true;
      return true;
    }
    close(it->second.fd);
    memo->status.erase(it);
  }
  if (memo->status.size() >= kept_status_limit()) return false;
  int fd = open(join_root(src.root, rel).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  if (read_descriptor(fd, true, true, kMaxFileBytes, out) != 0 || out->empty()) {
    close(fd);
    return false;
  }
  memo->status[pid] = ProcessMemo::KeptStatus{fd, statm, memo->scans};
  return true;
}

// The resident figures of a statm text ("size resident shared text lib data dt", in pages):
// anonymous is resident - shared, and shared (file and shmem together) stands for each of
// file and shmem. False when malformed.
bool parse_statm(const std::string& text, Value* anon, Value* shmem, Value* file, bool* empty) {
  long long size = 0, resident = 0, shared = 0;
  if (sscanf(text.c_str(), "%lld %lld %lld", &size, &resident, &shared) != 3 || resident < shared)
    return false;
  static const long long page_kb = sysconf(_SC_PAGESIZE) / 1024;
  *anon = Value::known_as((resident - shared) * page_kb);
  *shmem = *file = Value::known_as(shared * page_kb);
  *empty = size == 0;  // a kernel thread
  return true;
}

// The value of one line of a status text, as parse_colon_lines reads it, found without
// parsing the lines the scan has no use for.
void status_line(const std::string& status, const char* key, Value* v) {
  std::string needle = std::string("\n") + key + ":";
  size_t b = status.compare(0, needle.size() - 1, needle, 1) == 0 ? 0 : status.find(needle);
  if (b == std::string::npos) return;
  if (b > 0 || status[0] == '\n') b++;
  size_t e = status.find('\n', b);
  parse_colon_lines(status.substr(b, e == std::string::npos ? std::string::npos : e - b + 1),
                    [v](std::string_view, Value x) { *v = x; });
}

}  // namespace

ProcessMemo::~ProcessMemo() {
  for (auto& [pid, k] : status) close(k.fd);
}

ScanNeeds scan_needs(const Picture& pic) {
  ScanNeeds n;
  auto none = [&](const char* key) {
    Value v = meminfo_value(pic, key);
    return (v.known() && v.n == 0) || (pic.meminfo_ok && v.absent());
  };
  n.anon = !none("AnonHugePages");
  n.shmem = !none("ShmemPmdMapped");
  n.file = !none("FilePmdMapped");
  if (pic.thp.hpage_pmd_size.known() && pic.thp.hpage_pmd_size.n >= 1024)
    n.pmd_kb = pic.thp.hpage_pmd_size.n / 1024;
  // Pages in use are not free: with none in use in every pool, no process maps any.
  bool in_use = false, unknown = false;
  for (const Pool& p : pic.pools) {
    Value used = pool_used(p);
    unknown |= !used.known();
    in_use |= used.known() && used.n > 0;
  }
  if (pic.pools.empty()) {
    Value total = meminfo_value(pic, "HugePages_Total"),
          free = meminfo_value(pic, "HugePages_Free");
    if (total.known() && free.known())
      in_use = total.n != free.n;
    else
      unknown = !(pic.meminfo_ok && total.absent() && !pic.hugepages_present);
  }
  n.hugetlb = in_use || unknown;
  return n;
}

bool read_process(Source& src, const std::string& pid, ProcessUsage* out, const ScanNeeds& needs,
                  ProcessMemo* memo, UnreadProcess* why) {
  ProcessUsage p;
  long n = 0;
  const char* end = nullptr;
  // pid_max is at most 4194304: a longer name is no process of this kernel.
  if (pid.size() > 9 || !scan_long(pid.c_str(), nullptr, &n, &end) || *end || n <= 0) return false;
  p.pid = (int)n;
  std::string status, rollup;
  std::vector<ReadError>* saved = src.errors;
  // A process that cannot be read is counted and told apart, not listed as a read error.
  std::vector<ReadError> failed;
  src.errors = &failed;
  std::string status_rel = "proc/" + pid + "/status";
  Value rss_anon, rss_shmem, rss_file;
  bool continued = false, statm_empty = false;
  // Without hugetlb pages in use, statm (a short file the kernel makes at a fraction of
  // status's cost) gives the resident memory; status is read for a process holding THP only.
  std::string statm;
  bool by_statm =
      memo && !needs.hugetlb &&
      read_kept_status(src, memo, p.pid, "proc/" + pid + "/statm", true, &statm, &continued) &&
      parse_statm(statm, &rss_anon, &rss_shmem, &rss_file, &statm_empty);
  Value::State s1 = by_statm ? Value::State::known
                    : read_kept_status(src, memo, p.pid, status_rel, false, &status, &continued)
                        ? Value::State::known
                        : read_file_text(src, status_rel, &status, true);
  if (s1 == Value::State::known && !by_statm) {
    status_line(status, "HugetlbPages", &p.status_hugetlb_kb);
    status_line(status, "RssAnon", &rss_anon);
    status_line(status, "RssShmem", &rss_shmem);
    status_line(status, "RssFile", &rss_file);
  }
  // A kernel thread has no Rss lines and no memory; a kernel before 4.5 has no Rss lines
  // either, but has VmRSS: then look.
  bool kernel_thread = by_statm ? statm_empty : status.find("\nVmRSS:") == std::string::npos;
  auto may_hold = [&](bool need, const Value& rss) {
    return need && !kernel_thread && (!rss.known() || rss.n >= needs.pmd_kb);
  };
  bool want_rollup = may_hold(needs.anon, rss_anon) || may_hold(needs.shmem, rss_shmem) ||
                     may_hold(needs.file, rss_file);
  std::string status_key;
  const ProcessUsage* kept = nullptr;
  if (memo && want_rollup && s1 == Value::State::known) {
    status_key = by_statm ? "statm " : "status ";
    for (const Value& v : {rss_anon, rss_shmem, rss_file, p.status_hugetlb_kb})
      status_key += (v.known() ? std::to_string(v.n) : "?") + " ";
    auto it = memo->usable && continued ? memo->last.find(p.pid) : memo->last.end();
    if (it != memo->last.end() && it->second.status_key == status_key) kept = &it->second.usage;
  }
  Value::State s2 = s1 == Value::State::known && want_rollup && !kept
                        ? read_file_text(src, "proc/" + pid + "/smaps_rollup", &rollup, true)
                    : s1 == Value::State::known ? Value::State::absent
                                                : s1;
  src.errors = saved;
  // Without status the process has gone (or is hidden); a rollup that cannot be opened while
  // status can means access was denied. An absent rollup with a readable status is a kernel
  // without smaps_rollup, or a process with no THP to look for: status alone then.
  if (s1 != Value::State::known || s2 == Value::State::unreadable) {
    if (why) {
      *why = UnreadProcess{};
      why->pid = p.pid;
      why->exited = s1 == Value::State::absent;
      why->file = s1 == Value::State::known ? "smaps_rollup" : "status";
      if (s1 == Value::State::known) why->name = parse_status_name(status);
      if (!failed.empty()) why->error = failed.back().what;
    }
    return false;
  }
  parse_colon_lines(rollup, [&p](std::string_view k, Value v) {
    if (k == "AnonHugePages")
      p.anon_kb = v;
    else if (k == "ShmemPmdMapped")
      p.shmem_pmd_kb = v;
    else if (k == "FilePmdMapped")
      p.file_pmd_kb = v;
    else if (k == "Shared_Hugetlb")
      p.shared_hugetlb_kb = v;
    else if (k == "Private_Hugetlb")
      p.private_hugetlb_kb = v;
  });
  if (kept) {
    p.anon_kb = kept->anon_kb;
    p.shmem_pmd_kb = kept->shmem_pmd_kb;
    p.file_pmd_kb = kept->file_pmd_kb;
    p.shared_hugetlb_kb = kept->shared_hugetlb_kb;
    p.private_hugetlb_kb = kept->private_hugetlb_kb;
  }
  if (p.shared_hugetlb_kb.known() || p.private_hugetlb_kb.known())
    p.hugetlb_kb = sum_known({p.shared_hugetlb_kb, p.private_hugetlb_kb});
  else
    p.hugetlb_kb = sum_known({p.status_hugetlb_kb});
  p.thp_kb = sum_known({p.anon_kb, p.shmem_pmd_kb, p.file_pmd_kb});
  if (by_statm && p.thp_kb > 0) {  // a holder: its name and HugetlbPages from status
    src.errors = nullptr;
    Value::State st = read_file_text(src, status_rel, &status, true);
    src.errors = saved;
    if (st != Value::State::known) return false;
    status_line(status, "HugetlbPages", &p.status_hugetlb_kb);
  }
  p.name = parse_status_name(status);
  if (!status_key.empty()) memo->next[p.pid] = ProcessMemo::Entry{status_key, p};
  *out = p;
  return true;
}

// The system-wide figures a process's PMD mappings move: empty when one is unknown.
std::string thp_key(const Picture& pic) {
  if (!pic.vmstat_ok) return "";
  std::string key;
  for (const char* k : {"AnonHugePages", "ShmemPmdMapped", "FilePmdMapped"}) {
    Value v = meminfo_value(pic, k);
    if (v.state == Value::State::unreadable) return "";
    key += std::to_string(v.n) + " ";
  }
  for (const auto& [k, v] : pic.vmstat)
    if (k.compare(0, 4, "thp_") == 0) key += k + " " + std::to_string(v.n) + " ";
  return key;
}

void scan_processes(Source& src, int top, Picture* pic, void (*between)(), ProcessMemo* memo) {
  ScanNeeds needs = scan_needs(*pic);
  if (!needs.any()) {
    if (memo) {  // nothing to look at in any process: keep nothing of them open meanwhile
      for (auto& [pid, k] : memo->status) close(k.fd);
      memo->status.clear();
      memo->last.clear();
    }
    pic->processes_scanned = pic->processes_skipped = true;
    return;
  }
  std::vector<std::string> names;
  std::vector<ReadError>* saved = src.errors;
  bool saved_capture = src.capture;
  if (list_folder(src, "proc", &names) != Value::State::known) return;
  if (between) between();
  std::string key = memo ? thp_key(*pic) : "";
  if (memo) {
    memo->usable = !key.empty() && key == memo->thp_key;
    memo->next.clear();
    memo->scans++;
  }
  std::vector<ProcessUsage> all;
  for (const std::string& n : names) {
    if (!is_pid(n)) continue;
    ProcessUsage p;
    UnreadProcess why;
    if (!read_process(src, n, &p, needs, memo, &why)) {
      pic->unreadable_processes++;
      pic->unread_processes.push_back(why);
      continue;
    }
    pic->processes_seen++;
    all.push_back(std::move(p));
  }
  std::vector<int> pids;
  for (const ProcessUsage& p : all) pids.push_back(p.pid);
  std::map<int, std::map<int64_t, int64_t>> reserved;
  scan_reservations(src, pids, pic, &reserved);
  std::vector<ProcessUsage> held;
  for (ProcessUsage& p : all) {
    auto r = reserved.find(p.pid);
    if (r != reserved.end()) p.reserved_kb = r->second;
    if (p.hugetlb_kb > 0 || p.thp_kb > 0 || !p.reserved_kb.empty()) held.push_back(std::move(p));
  }
  src.errors = saved;
  src.capture = saved_capture;
  if (memo) {
    memo->last.swap(memo->next);
    memo->next.clear();
    memo->thp_key = key;
    for (auto it = memo->status.begin(); it != memo->status.end();) {
      if (it->second.scan == memo->scans) {
        ++it;
        continue;
      }
      close(it->second.fd);
      it = memo->status.erase(it);
    }
  }
  auto weight = [](const ProcessUsage& p) {
    int64_t w;
    return __builtin_add_overflow(p.hugetlb_kb, p.thp_kb, &w) ? INT64_MAX : w;
  };
  std::sort(pic->unread_processes.begin(), pic->unread_processes.end(),
            [](const UnreadProcess& a, const UnreadProcess& b) { return a.pid < b.pid; });
  std::sort(held.begin(), held.end(), [&](const ProcessUsage& a, const ProcessUsage& b) {
    int64_t wa = weight(a), wb = weight(b);
    return wa != wb ? wa > wb : a.pid < b.pid;
  });
  if ((int)held.size() > top) held.resize((size_t)top);
  pic->processes = std::move(held);
  pic->processes_scanned = true;
}
