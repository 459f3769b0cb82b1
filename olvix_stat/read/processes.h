// The process scan: every proc/<pid>'s status and smaps_rollup, the processes holding the
// most huge-page memory, and the count of those that exited or denied access meanwhile.
#pragma once

#include <string>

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

// Reads one process into *out; false when it could not be read (exited, denied), with what
// happened in *why (when given).
bool read_process(Source& src, const std::string& pid, ProcessUsage* out,
                  const ScanNeeds& needs = ScanNeeds{}, UnreadProcess* why = nullptr);

// Fills pic->processes (top N by hugetlb + THP, only those holding some), processes_seen,
// unreadable_processes, unread_processes and processes_scanned, as scan_needs(*pic) allows.
// `between` (when set) runs after the folder has been listed and before the processes are read: the
// tests make a process exit there.
void scan_processes(Source& src, int top, Picture* pic, void (*between)() = nullptr);
