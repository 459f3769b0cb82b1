// The process scan: every proc/<pid>'s status and smaps_rollup, the processes holding the
// most huge-page memory, and the count of those that exited or denied access meanwhile.
#pragma once

#include <string>

#include "olvix_stat/picture.h"
#include "olvix_stat/source.h"

// Reads one process into *out; false when it could not be read (exited, denied).
bool read_process(Source& src, const std::string& pid, ProcessUsage* out);

// Fills pic->processes (top N by hugetlb + THP, only those holding some), processes_seen,
// unreadable_processes and processes_scanned. `between` (when set) runs after the folder
// has been listed and before the processes are read: the tests make a process exit there.
void scan_processes(Source& src, int top, Picture* pic, void (*between)() = nullptr);
