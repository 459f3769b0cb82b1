// The process scan: every proc/<pid>'s status (or statm) and, where a THP can be, its
// smaps_rollup; the processes holding the most huge-page memory, and those that exited or
// denied access meanwhile.
#pragma once

#include <string>
#include <unordered_map>

#include "olvix_stat/model.h"
#include "olvix_stat/read/source.h"

// The process name of the Name line of proc/<pid>/status, empty when there is none: the
// kernel's escapes of that line ("\\n" for a newline, "\\\\" for a backslash) undone, every
// other byte (spaces, control bytes, invalid UTF-8) kept.
std::string parse_status_name(const std::string& text);

// What the system-wide counters leave to look for in each process. A kind of huge page that
// none holds (no hugetlb page in use, AnonHugePages 0, ...) cannot be in any process, and a
// process whose resident memory of one kind is below one PMD page cannot hold a PMD-mapped
// THP of that kind; the scan skips what cannot be there. Unknown counters mean look.
struct ScanNeeds {
  bool hugetlb = true;
  bool anon = true, shmem = true, file = true;  // AnonHugePages, ShmemPmdMapped, FilePmdMapped
  int64_t pmd_kb = 1024;  // the smallest PMD page a THP can be (hpage_pmd_size when known)
  bool reserved = true;   // some pool's pages reserved: who holds them (reservations.h)
  bool any() const { return hugetlb || anon || shmem || file || reserved; }
};
ScanNeeds scan_needs(const Picture& pic);

// The value of a status line ("HugetlbPages:\t  8192 kB"), left as it is when there is none.
void status_line(const std::string& status, const char* key, Value* v);

// What repeated readings keep of each live process's status (or statm): the file kept open
// and read again with pread. A descriptor stays bound to its process, failing (ESRCH) once it
// has exited, so a pid used again is opened afresh. Closed when a scan does not see it. Which
// smaps_rollup figures a repeated reading takes again is the walk's schedule's
// (read/process_walk.h).
struct ProcessMemo {
  struct KeptStatus {
    int fd = -1;
    bool statm = false;
    uint64_t scan = 0;  // the last scan that read it
  };
  std::unordered_map<int, KeptStatus> status;
  uint64_t scans = 0;
  // With hugetlb pages in use, the task iterator (task_hugetlb.h) tells which processes map
  // any: only theirs need status, the others' statm is enough. Opened at the first such scan
  // of the kernel's own proc; hugetlb_known when this scan read it.
  struct TaskHugetlb* tasks = nullptr;
  bool tasks_tried = false, hugetlb_known = false;
  std::unordered_map<int, int64_t> hugetlb_kb;  // by pid, of the processes mapping any

  ProcessMemo() = default;
  ~ProcessMemo();
  ProcessMemo(const ProcessMemo&) = delete;
  ProcessMemo& operator=(const ProcessMemo&) = delete;
};

// What status tells of one process, before any walk of its page tables.
struct ProcessStatus {
  std::string pid;     // as listed
  ProcessUsage usage;  // pid, name and HugetlbPages (as hugetlb_kb) from status; no THP yet
  Value rss_anon, rss_shmem, rss_file;
  // Which THP kinds the scan's needs leave to look for: resident memory of that kind of at
  // least one PMD page (or not known).
  bool may_anon = false, may_shmem = false, may_file = false;
  bool may_hold_thp() const { return may_anon || may_shmem || may_file; }
};

// Reads proc/<pid>/status, or its statm when needs show no hugetlb page in use (and it is
// there), through memo's kept descriptor when given; false when the process has gone (or is
// hidden).
bool read_process_status(Source& src, const std::string& pid, const ScanNeeds& needs,
                         ProcessStatus* out, UnreadProcess* why = nullptr,
                         ProcessMemo* memo = nullptr);
// The name of a process read from statm, from its status (left empty when that is gone).
void read_process_name(Source& src, ProcessUsage* p);

// Reads proc/<pid>/smaps_rollup (a walk of the process's page tables) into *out, from ps's
// figures; false when access was denied or the process exited. *shared_anon_kb (when given):
// how much anonymous memory the process may share with others (after a fork), 0 for none.
bool read_process_rollup(Source& src, const ProcessStatus& ps, ProcessUsage* out,
                         int64_t* shared_anon_kb, UnreadProcess* why = nullptr);

// Reads one process into *out (status, through memo's kept descriptor when given, and
// smaps_rollup where a THP can be); false when it could not be read (exited, denied), with
// what happened in *why (when given).
bool read_process(Source& src, const std::string& pid, ProcessUsage* out,
                  const ScanNeeds& needs = ScanNeeds{}, ProcessMemo* memo = nullptr,
                  UnreadProcess* why = nullptr);

// Fills pic->processes (top N by hugetlb + THP, only those holding some), processes_seen,
// unreadable_processes, unread_processes and processes_scanned, as scan_needs(*pic) allows.
// `between` (when set) runs after the folder has been listed and before the processes are read: the
// tests make a process exit there.
// With a schedule (repeated readings), each process's smaps_rollup is walked as
// read/process_walk.h says; without, every process that can hold a THP still looked for.
// memo (when set) is the one of the previous scans of the same root.
void scan_processes(Source& src, int top, Picture* pic, void (*between)() = nullptr,
                    struct ProcessSchedule* schedule = nullptr, ProcessMemo* memo = nullptr);
