// Controlled kernel files for the end-to-end runs: a meminfo file and a pools folder in a
// temporary directory, handed to olvix through OLVIX_MEMINFO and OLVIX_HUGEPAGES, and the
// exact texts olvix prints and logs for them.
#pragma once
#include <cstddef>
#include <map>
#include <regex>
#include <string>

#include "tests/support/tempdir.h"

namespace e2e {

// 16 pages of 2048 kB, 12 free, 1 reserved; 4096 kB anon and 2048 kB shmem THP; the CSV
// columns MemAvailable 12000000, MemFree 8000000, SwapFree 1000.
constexpr const char* kMeminfo =
    "MemTotal:       16000000 kB\n"
    "MemFree:         8000000 kB\n"
    "MemAvailable:   12000000 kB\n"
    "SwapFree:           1000 kB\n"
    "AnonHugePages:      4096 kB\n"
    "ShmemHugePages:     2048 kB\n"
    "FileHugePages:         0 kB\n"
    "HugePages_Total:      16\n"
    "HugePages_Free:       12\n"
    "HugePages_Rsvd:        1\n"
    "HugePages_Surp:        0\n"
    "Hugepagesize:       2048 kB\n"
    "Hugetlb:           32768 kB\n";

// The report block of kMeminfo up to its pools part.
constexpr const char* kBlockHead =
    "explicit huge pages (hugetlb pool, size 2048 kB):\n"
    "  total 16  free 12  used 4  reserved 1  surplus 0  (25.0% used) "
    "[########......................]\n"
    "  Hugetlb memory: 32768 kB\n"
    "transparent huge pages (THP, 2 MiB pages mapped by the kernel):\n"
    "  AnonHugePages     4096 kB   ShmemHugePages     2048 kB   FileHugePages        0 kB\n"
    "  THP total: 6144 kB (6.0 MiB)\n";
// The pools part for the pools folder of KernelFiles (one pool), an empty folder, none.
constexpr const char* kPoolsPresent =
    "per-size pools (/sys/kernel/mm/hugepages):\n"
    "  hugepages-2048kB       total 16  free 12\n";
constexpr const char* kPoolsEmpty = "  (no per-size pools listed under /sys/kernel/mm/hugepages)\n";
constexpr const char* kPoolsMissing =
    "  (no per-size pools: /sys/kernel/mm/hugepages not present)\n";

inline std::string block(const char* pools = kPoolsPresent) {
  return std::string(kBlockHead) + pools;
}

// The CSV log for kMeminfo: its header, the end of a sample row and of the shutdown row
// (after the timestamp), and the whole rows as patterns.
constexpr const char* kCsvHeader = "timestamp,app,event,mem_available_kb,mem_free_kb,swap_free_kb";
inline const std::string kSampleRowEnd = ",olvix,sample,12000000,8000000,1000";
inline const std::string kShutdownRowEnd = ",olvix,shutdown,,,";
constexpr const char* kTimestampPattern = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ";
inline const std::regex kSampleRow(kTimestampPattern + kSampleRowEnd);
inline const std::regex kShutdownRow(kTimestampPattern + kShutdownRowEnd);
constexpr size_t kSampleRowSize = 56;  // with its line end

enum class Pools { kPresent, kEmpty, kMissing };

struct KernelFiles {
  qtest::TempDir dir;
  std::string meminfo = dir.file("meminfo");
  std::string hugepages = dir.file("hugepages");

  explicit KernelFiles(Pools pools = Pools::kPresent) {
    qtest::write_file(meminfo, kMeminfo);
    if (pools == Pools::kPresent)
      qtest::make_hugepages_tree(hugepages, {{"hugepages-2048kB", "16\n", "12\n"}});
    else if (pools == Pools::kEmpty)
      qtest::make_hugepages_tree(hugepages, {});
  }
  std::map<std::string, std::string> env() const {
    return {{"OLVIX_MEMINFO", meminfo},
            {"OLVIX_HUGEPAGES", hugepages},
            {"QUELT_THEME", ""},
            {"QUELT_RENDER_MODE", ""},
            {"QUELT_ROUNDED", ""}};
  }
};

}  // namespace e2e
