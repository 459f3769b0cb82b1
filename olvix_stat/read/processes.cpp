// The process scan's readers. status gives the name, HugetlbPages and the resident memory by
// kind (statm the resident memory alone, cheaper, while no hugetlb page is in use), each kept
// open between repeated readings; smaps_rollup gives the THP totals, at the cost of a walk over
// the process's page tables, which read/process_walk.cpp orders and bounds.
#include "olvix_stat/read/processes.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "kernel_text/scan.h"
#include "olvix_stat/read/common.h"
#include "olvix_stat/read/file_cache.h"
#include "olvix_stat/read/process_walk.h"
#include "olvix_stat/read/reservations.h"
#include "olvix_stat/read/task_hugetlb.h"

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
// then.
bool read_kept_status(Source& src, ProcessMemo* memo, int pid, const std::string& rel, bool statm,
                      std::string* out) {
  if (!memo || !src.capture_dir.empty() || !src.proc_is_procfs) return false;
  auto it = memo->status.find(pid);
  if (it != memo->status.end()) {
    if (it->second.statm == statm &&
        read_descriptor(it->second.fd, true, true, kMaxFileBytes, out) == 0 && !out->empty()) {
      it->second.scan = memo->scans;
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

// The text of proc/<pid>/status or statm, through memo's kept descriptor when it can.
Value::State read_status_text(Source& src, ProcessMemo* memo, int pid, const std::string& rel,
                              bool statm, std::string* out) {
  if (read_kept_status(src, memo, pid, rel, statm, out)) return Value::State::known;
  return read_file_text(src, rel, out, true);
}

// The resident figures of a statm text ("size resident shared text lib data dt", in pages):
// anonymous is resident - shared, and shared (file and shmem together) stands for each of
// file and shmem. False when malformed.
bool parse_statm(const std::string& text, Value* anon, Value* shmem, Value* file) {
  long long size = 0, resident = 0, shared = 0;
  if (sscanf(text.c_str(), "%lld %lld %lld", &size, &resident, &shared) != 3 || resident < shared ||
      shared < 0)
    return false;
  static const long long page_kb = sysconf(_SC_PAGESIZE) / 1024;
  *anon = Value::known_as((resident - shared) * page_kb);
  *shmem = *file = Value::known_as(shared * page_kb);
  return true;
}

}  // namespace

// Found without parsing the lines the scan has no use for, read as parse_colon_lines reads them.
void status_line(const std::string& status, const char* key, Value* v) {
  std::string needle = std::string("\n") + key + ":";
  size_t b = status.compare(0, needle.size() - 1, needle, 1) == 0 ? 0 : status.find(needle);
  if (b == std::string::npos) return;
  if (b > 0 || status[0] == '\n') b++;
  size_t e = status.find('\n', b);
  parse_colon_lines(status.substr(b, e == std::string::npos ? std::string::npos : e - b + 1),
                    [v](std::string_view, Value x) { *v = x; });
}

ProcessMemo::~ProcessMemo() {
  for (auto& [pid, k] : status) close(k.fd);
  task_hugetlb_close(tasks);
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
  n.reserved = false;  // reserved pages need not be in use: a mapping none has touched yet
  for (const Pool& p : pic.pools) {
    Value used = pool_used(p);
    unknown |= !used.known();
    in_use |= used.known() && used.n > 0;
    n.reserved |= p.reserved.known() && p.reserved.n > 0;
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

namespace {

// What happened to a process that could not be read: the file that failed and why, the
// error text from the reading's own list (not the picture's errors).
void tell_unread(UnreadProcess* why, int pid, Value::State s, const char* file,
                 const std::vector<ReadError>& failed, const std::string& name = "") {
  if (!why) return;
  *why = UnreadProcess{};
  why->pid = pid;
  why->exited = s == Value::State::absent;
  why->file = file;
  why->name = name;
  if (!failed.empty()) why->error = failed.back().what;
}

}  // namespace

bool read_process_status(Source& src, const std::string& pid, const ScanNeeds& needs,
                         ProcessStatus* out, UnreadProcess* why, ProcessMemo* memo) {
  ProcessStatus ps;
  ProcessUsage& p = ps.usage;
  long n = 0;
  const char* end = nullptr;
  // pid_max is at most 4194304: a longer name is no process of this kernel.
  if (pid.size() > 9 || !scan_long(pid.c_str(), nullptr, &n, &end) || *end || n <= 0) return false;
  p.pid = (int)n;
  ps.pid = pid;
  std::string status;
  std::vector<ReadError>* saved = src.errors;
  // A process that cannot be read is counted and told apart, not listed as a read error.
  std::vector<ReadError> failed;
  src.errors = &failed;
  // Without hugetlb pages in use, statm bounds each THP kind at about half the kernel's cost
  // of status; the name then comes for the processes shown only (read_process_name).
  std::string statm_rel = "proc/" + pid + "/statm";
  // A process the task iterator did not list maps no hugetlb page.
  const bool hugetlb =
      needs.hugetlb && !(memo && memo->hugetlb_known && !memo->hugetlb_kb.count(p.pid));
  Value::State sm =
      hugetlb ? Value::State::absent : read_status_text(src, memo, p.pid, statm_rel, true, &status);
  if (sm == Value::State::known) {
    src.errors = saved;
    if (!parse_statm(status, &ps.rss_anon, &ps.rss_shmem, &ps.rss_file)) {
      failed.push_back({statm_rel, "malformed"});
      tell_unread(why, p.pid, Value::State::unreadable, "statm", failed);
      return false;
    }
    ps.may_anon = needs.anon && ps.rss_anon.n >= needs.pmd_kb;
    ps.may_shmem = needs.shmem && ps.rss_shmem.n >= needs.pmd_kb;
    ps.may_file = needs.file && ps.rss_file.n >= needs.pmd_kb;
    *out = ps;
    return true;
  }
  // A statm that is absent (not in a capture) leaves status to say whether the process is there.
  failed.clear();
  Value::State s1 = read_status_text(src, memo, p.pid, "proc/" + pid + "/status", false, &status);
  src.errors = saved;
  // Without status the process has gone (or is hidden).
  if (s1 != Value::State::known) {
    tell_unread(why, p.pid, s1, "status", failed);
    return false;
  }
  status_line(status, "HugetlbPages", &p.status_hugetlb_kb);
  // The reservation scan looks at the parents of the processes mapping hugetlb pages only.
  if (p.status_hugetlb_kb.known() && p.status_hugetlb_kb.n > 0) {
    Value ppid;
    status_line(status, "PPid", &ppid);
    if (ppid.known() && ppid.n > 0 && ppid.n <= INT32_MAX) p.ppid = (int)ppid.n;
  }
  status_line(status, "RssAnon", &ps.rss_anon);
  status_line(status, "RssShmem", &ps.rss_shmem);
  status_line(status, "RssFile", &ps.rss_file);
  // A kernel thread has no Rss lines and no memory; a kernel before 4.5 has no Rss lines
  // either, but has VmRSS: then look.
  bool kernel_thread = status.find("\nVmRSS:") == std::string::npos;
  auto may_hold = [&](bool need, const Value& rss) {
    return need && !kernel_thread && (!rss.known() || rss.n >= needs.pmd_kb);
  };
  ps.may_anon = may_hold(needs.anon, ps.rss_anon);
  ps.may_shmem = may_hold(needs.shmem, ps.rss_shmem);
  ps.may_file = may_hold(needs.file, ps.rss_file);
  p.name = parse_status_name(status);
  p.hugetlb_kb = sum_known({p.status_hugetlb_kb});
  *out = ps;
  return true;
}

void read_process_name(Source& src, ProcessUsage* p) {
  std::string status;
  std::vector<ReadError>* saved = src.errors;
  src.errors = nullptr;
  if (read_file_text(src, "proc/" + std::to_string(p->pid) + "/status", &status, true) ==
      Value::State::known)
    p->name = parse_status_name(status);
  src.errors = saved;
}

bool read_process_rollup(Source& src, const ProcessStatus& ps, ProcessUsage* out,
                         int64_t* shared_anon_kb, UnreadProcess* why) {
  std::string rollup;
  std::vector<ReadError>* saved = src.errors;
  std::vector<ReadError> failed;
  src.errors = &failed;
  Value::State s2 = read_file_text(src, "proc/" + ps.pid + "/smaps_rollup", &rollup, true);
  src.errors = saved;
  // A rollup that cannot be opened while status can means access was denied (or the process
  // exited in between). An absent rollup is a kernel without smaps_rollup: status alone then.
  if (s2 == Value::State::unreadable) {
    ProcessUsage named = ps.usage;
    if (named.name.empty()) read_process_name(src, &named);
    tell_unread(why, ps.usage.pid, s2, "smaps_rollup", failed, named.name);
    return false;
  }
  ProcessUsage p = ps.usage;
  Value anonymous, pss_anon;
  parse_colon_lines(rollup, [&](std::string_view k, Value v) {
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
    else if (k == "Anonymous")
      anonymous = v;
    else if (k == "Pss_Anon")
      pss_anon = v;
  });
  if (p.shared_hugetlb_kb.known() || p.private_hugetlb_kb.known())
    p.hugetlb_kb = sum_known({p.shared_hugetlb_kb, p.private_hugetlb_kb});
  p.thp_kb = sum_known({p.anon_kb, p.shmem_pmd_kb, p.file_pmd_kb});
  // Anonymous memory shared copy-on-write after a fork counts whole in each sharer, and
  // Pss_Anon shares it out: Pss_Anon below Anonymous means some is shared (unknown: none).
  if (shared_anon_kb)
    *shared_anon_kb = anonymous.known() && pss_anon.known() && anonymous.n > pss_anon.n
                          ? anonymous.n - pss_anon.n
                          : 0;
  *out = p;
  return true;
}

bool read_process(Source& src, const std::string& pid, ProcessUsage* out, const ScanNeeds& needs,
                  ProcessMemo* memo, UnreadProcess* why) {
  ProcessStatus ps;
  if (!read_process_status(src, pid, needs, &ps, why, memo)) return false;
  if (!ps.may_hold_thp()) {
    *out = ps.usage;
    return true;
  }
  return read_process_rollup(src, ps, out, nullptr, why);
}

namespace {

// When some pool has reserved pages: each listed process's untouched reservations, the
// processes holding only those after the others (by pid), within the top.
void add_reservations(Source& src, const std::vector<std::string>& names,
                      const std::vector<std::pair<int, int>>& hugetlb, int top,
                      ProcessSchedule* schedule, Picture* pic) {
  std::vector<int> pids;
  for (const std::string& n : names) pids.push_back(std::stoi(n));
  std::map<int, std::map<int64_t, int64_t>> reserved;
  ReservationMemo* memo = nullptr;
  if (schedule) {
    memo = &schedule->reservations;
    memo->refresh_ns = schedule->refresh_ns;
    memo->now_ns = schedule->now_ns;
  }
  scan_reservations(src, pids, pic, &reserved, memo, hugetlb);
  for (ProcessUsage& p : pic->processes) {
    auto r = reserved.find(p.pid);
    if (r == reserved.end()) continue;
    p.reserved_kb = r->second;
    reserved.erase(r);
  }
  for (const auto& [pid, kb] : reserved) {
    if ((int)pic->processes.size() >= top) break;
    ProcessUsage p;
    p.pid = pid;
    p.reserved_kb = kb;
    read_process_name(src, &p);
    pic->processes.push_back(p);
  }
}

}  // namespace

void scan_processes(Source& src, int top, Picture* pic, void (*between)(),
                    ProcessSchedule* schedule, ProcessMemo* memo) {
  int64_t start = clock_ns(CLOCK_MONOTONIC);
  ScanNeeds needs = scan_needs(*pic);
  if (!needs.any()) {
    if (memo) {  // nothing to look at in any process: keep nothing of them open meanwhile
      for (auto& [pid, k] : memo->status) close(k.fd);
      memo->status.clear();
    }
    pic->processes_scanned = pic->processes_skipped = true;
    return;
  }
  std::vector<std::string> names;
  std::vector<ReadError>* saved = src.errors;
  bool saved_capture = src.capture;
  if (list_folder(src, "proc", &names) != Value::State::known) return;
  if (between) between();
  names.erase(
      std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !is_pid(n); }),
      names.end());
  if (memo) {
    memo->scans++;
    memo->hugetlb_known = false;
    if (needs.hugetlb && src.root == "/" && src.proc_is_procfs) {
      std::string why;
      if (!memo->tasks_tried) memo->tasks = task_hugetlb_open(&why);
      memo->tasks_tried = true;
      memo->hugetlb_known = memo->tasks && task_hugetlb_read(memo->tasks, &memo->hugetlb_kb);
    }
  }
  std::vector<std::pair<int, int>> hugetlb;
  walk_processes(src, names, needs, top, schedule, pic, nullptr, memo, &hugetlb);
  add_reservations(src, names, hugetlb, top, schedule, pic);
  if (memo)  // a process this scan did not read has gone: its descriptor goes too
    for (auto it = memo->status.begin(); it != memo->status.end();) {
      if (it->second.scan == memo->scans) {
        ++it;
        continue;
      }
      close(it->second.fd);
      it = memo->status.erase(it);
    }
  src.errors = saved;
  src.capture = saved_capture;
  pic->processes_scanned = true;
  pic->process_scan_ns = clock_ns(CLOCK_MONOTONIC) - start;
}
