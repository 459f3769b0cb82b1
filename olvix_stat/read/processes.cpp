// The process scan. status gives the name, HugetlbPages and the resident memory by kind;
// smaps_rollup gives the THP totals, at the cost of a walk over the process's page tables,
// so it is read only where a PMD-mapped THP can be.
#include "olvix_stat/read/processes.h"

#include <algorithm>

#include "olvix/huge.h"
#include "olvix_stat/read/common.h"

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

}  // namespace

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
                  UnreadProcess* why) {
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
  Value::State s1 = read_file_text(src, "proc/" + pid + "/status", &status, true);
  Value rss_anon, rss_shmem, rss_file;
  if (s1 == Value::State::known)
    parse_colon_lines(status, [&](std::string_view k, Value v) {
      if (k == "HugetlbPages")
        p.status_hugetlb_kb = v;
      else if (k == "RssAnon")
        rss_anon = v;
      else if (k == "RssShmem")
        rss_shmem = v;
      else if (k == "RssFile")
        rss_file = v;
    });
  // A kernel thread has no Rss lines and no memory; a kernel before 4.5 has no Rss lines
  // either, but has VmRSS: then look.
  bool kernel_thread = status.find("\nVmRSS:") == std::string::npos;
  auto may_hold = [&](bool need, const Value& rss) {
    return need && !kernel_thread && (!rss.known() || rss.n >= needs.pmd_kb);
  };
  bool want_rollup = may_hold(needs.anon, rss_anon) || may_hold(needs.shmem, rss_shmem) ||
                     may_hold(needs.file, rss_file);
  Value::State s2 = s1 == Value::State::known && want_rollup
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
  p.name = parse_status_name(status);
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
  if (p.shared_hugetlb_kb.known() || p.private_hugetlb_kb.known())
    p.hugetlb_kb = sum_known({p.shared_hugetlb_kb, p.private_hugetlb_kb});
  else
    p.hugetlb_kb = sum_known({p.status_hugetlb_kb});
  p.thp_kb = sum_known({p.anon_kb, p.shmem_pmd_kb, p.file_pmd_kb});
  *out = p;
  return true;
}

void scan_processes(Source& src, int top, Picture* pic, void (*between)()) {
  ScanNeeds needs = scan_needs(*pic);
  if (!needs.any()) {
    pic->processes_scanned = pic->processes_skipped = true;
    return;
  }
  std::vector<std::string> names;
  std::vector<ReadError>* saved = src.errors;
  bool saved_capture = src.capture;
  if (list_folder(src, "proc", &names) != Value::State::known) return;
  if (between) between();
  std::vector<ProcessUsage> held;
  for (const std::string& n : names) {
    if (!is_pid(n)) continue;
    ProcessUsage p;
    UnreadProcess why;
    if (!read_process(src, n, &p, needs, &why)) {
      pic->unreadable_processes++;
      pic->unread_processes.push_back(why);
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
  std::sort(pic->unread_processes.begin(), pic->unread_processes.end(),
            [](const UnreadProcess& a, const UnreadProcess& b) { return a.pid < b.pid; });
  pic->processes = std::move(held);
  pic->processes_scanned = true;
}
