// Who holds the reserved hugetlb pages: the processes whose maps show a hugetlb mapping (a
// hugetlbfs file, an anonymous MAP_HUGETLB or a System V SHM_HUGETLB segment) have their smaps
// read, and each reserving mapping's untouched pages are attributed to them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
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
  std::string range;       // "7f00000000-7f02000000", the addresses
  int64_t offset = 0;      // in the file, bytes
  std::string device;      // "00:10", of the file (MAP_HUGETLB and SysV mappings have one too)
  int64_t inode = 0;
};

// Whether a maps text holds a line that can be a hugetlb mapping: a path under one of the
// hugetlbfs mount points, /anon_hugepage, a /SYSV segment or a memfd (which may be a
// MFD_HUGETLB one: smaps tells).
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
  struct Private {                // a private reserving mapping
    int64_t size_kb = 0, kb = 0;  // page size; its untouched kB
    std::string range, device;
    int64_t inode = 0;
  };
  // A shared mapping's part of a file: device, inode, offset (bytes) and length (kB).
  using FileRange = std::tuple<std::string, int64_t, int64_t, int64_t>;
  struct Share {
    int64_t size_kb = 0, kb = 0;  // page size; the untouched kB of the mapping
    // When the mapping covers its whole file: the file's pages not in its page cache, kB (a
    // page any process touched, one gone since included, is there); else -1.
    int64_t whole_file_kb = -1;
  };
  struct Holdings {
    std::vector<Private> privates;
    std::map<FileRange, Share> files;
    int ppid = 0;  // read when there are privates: a forked copy of a mapping reserves nothing
    int64_t read_ns = 0;
  };
  std::map<int, Holdings> kept;               // by pid
  std::vector<std::array<int64_t, 4>> pools;  // size, total, free, reserved (-1 unknown)
  int64_t refresh_ns = 60 * 1000000000LL;
  int64_t now_ns = 0;  // when not 0, the monotonic time of the next scan (the tests' clock)
};

// For each process of pids (read, in the scan's order) with a hugetlb mapping: its reserved_kb
// in *reserved; and pic->unexplained_reserved_pages. The processes of likely (those mapping
// hugetlb pages, by status: pid and parent's pid, 0 when unknown) are read first, their smaps
// without their maps, then their parents; when what they hold is every
// pool's reserved count, and all of it private, no other process can hold a reservation and
// the others are not read. Process files are never noted or bound. memo (when set) is the one
// of the previous scans of the same root.
void scan_reservations(Source& src, const std::vector<int>& pids, Picture* pic,
                       std::map<int, std::map<int64_t, int64_t>>* reserved,
                       ReservationMemo* memo = nullptr,
                       const std::vector<std::pair<int, int>>& likely = {});
