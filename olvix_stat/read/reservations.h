// Who holds the reserved hugetlb pages: the processes whose maps show a hugetlb mapping (a
// hugetlbfs file, an anonymous MAP_HUGETLB or a System V SHM_HUGETLB segment) have their smaps
// read, and each reserving mapping's untouched pages are attributed to them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "olvix_stat/model.h"
#include "olvix_stat/read/source.h"

// One hugetlb mapping of smaps.
struct HugetlbMapping {
  int64_t page_kb = 0;     // KernelPageSize
  int64_t size_kb = 0;     // Size
  int64_t touched_kb = 0;  // Private_Hugetlb + Shared_Hugetlb
  bool shared = false;     // 's' in the permissions
  bool reserves = false;   // VmFlags without "nr" (MAP_NORESERVE)
  std::string device;      // "00:10", for a shared mapping's file
  int64_t inode = 0;
};

// Whether a maps text holds a line that can be a hugetlb mapping: a path under one of the
// hugetlbfs mount points, /anon_hugepage or a /SYSV segment.
bool maps_may_hold_hugetlb(const std::string& maps, const std::vector<HugetlbMount>& mounts);

// The mappings of an smaps text whose KernelPageSize is one of sizes_kb.
std::vector<HugetlbMapping> parse_smaps_hugetlb(const std::string& smaps,
                                                const std::vector<int64_t>& sizes_kb);

// What repeated readings keep of the reservation scan: each process's reserving mappings and
// the pools' counts they were read under. A reservation made, consumed or released moves a
// pool's reserved or free count, so while every pool's total, free and reserved counts stand
// still a process's holdings are taken again, for refresh_ns at most; a new process is read
// at once, and any change of the counts reads every process again.
struct ReservationMemo {
  struct Share {
    int64_t size_kb = 0, kb = 0;  // page size; the untouched reserved kB of the file's mapping
  };
  struct Holdings {
    std::map<int64_t, int64_t> reserved;                     // private, kB by page size
    std::map<std::pair<std::string, int64_t>, Share> files;  // shared, by device and inode
    int64_t read_ns = 0;
  };
  std::map<int, Holdings> kept;               // by pid
  std::vector<std::array<int64_t, 4>> pools;  // size, total, free, reserved (-1 unknown)
  int64_t refresh_ns = 60 * 1000000000LL;
  int64_t now_ns = 0;  // when not 0, the monotonic time of the next scan (the tests' clock)
};

// For each process of pids (read, in the scan's order) with a hugetlb mapping: its reserved_kb
// in *reserved; and pic->unexplained_reserved_pages. Process files are never noted or bound.
// memo (when set) is the one of the previous scans of the same root.
void scan_reservations(Source& src, const std::vector<int>& pids, Picture* pic,
                       std::map<int, std::map<int64_t, int64_t>>* reserved,
                       ReservationMemo* memo = nullptr);
