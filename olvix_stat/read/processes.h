// The process scan: every proc/<pid>'s status and smaps_rollup, the processes holding the
// most huge-page memory, and the count of those that exited or denied access meanwhile.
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
  bool any() const { return hugetlb || anon || shmem || file; }
};
ScanNeeds scan_needs(const Picture& pic);

// What a scan keeps of each process whose smaps_rollup it read, so that a scan repeated
// every second or so need not walk the same page tables again: while none of the system-wide
// PMD figures moved (AnonHugePages, ShmemPmdMapped, FilePmdMapped and every thp_* counter of
// vmstat), a process whose status shows the same name, resident memory and HugetlbPages has
// gained or lost no PMD mapping, and its last rollup figures stand.
struct ProcessMemo {
  struct Entry {
    std::string status_key;  // name and the resident figures of its status
    ProcessUsage usage;
  };
  std::unordered_map<int, Entry> last, next;  // by pid: of the scan before, of this one
  std::string thp_key;                        // the system-wide figures of `last`
  bool usable = false;                        // within a scan: `last` may be taken
  // Each live process's status (or statm) kept open and read again with pread: a descriptor
  // stays bound to its process, failing (ESRCH) once it has exited, so a pid used again is
  // opened afresh and its last figures are not taken. Closed when a scan does not see it.
  struct KeptStatus {
    int fd = -1;
    bool statm = false;
    uint64_t scan = 0;  // the last scan that read it
  };
  std::unordered_map<int, KeptStatus> status;
  uint64_t scans = 0;

  ProcessMemo() = default;
  ~ProcessMemo();
  ProcessMemo(const ProcessMemo&) = delete;
  ProcessMemo& operator=(const ProcessMemo&) = delete;
};

// Reads one process into *out; false when it could not be read (exited, denied), with what
// happened in *why (when given). With a memo, its last rollup figures are taken when they
// stand, and this reading's are kept.
bool read_process(Source& src, const std::string& pid, ProcessUsage* out,
                  const ScanNeeds& needs = ScanNeeds{}, ProcessMemo* memo = nullptr,
                  UnreadProcess* why = nullptr);

// Fills pic->processes (top N by hugetlb + THP, only those holding some), processes_seen,
// unreadable_processes, unread_processes and processes_scanned, as scan_needs(*pic) allows.
// `between` (when set) runs after the folder has been listed and before the processes are read: the
// tests make a process exit there. memo (when set) is the one of the previous scans of the same
// root.
void scan_processes(Source& src, int top, Picture* pic, void (*between)() = nullptr,
                    ProcessMemo* memo = nullptr);
