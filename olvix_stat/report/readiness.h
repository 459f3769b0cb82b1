// Allocation readiness: for each hugetlb size, the PMD THP size and each multi-size THP size,
// what the buddy allocator could hand out now per node and zone, what compaction could reach at
// most, and the kernel's fragmentation and unusable free space indexes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "olvix_stat/model.h"

// The kernel's fragmentation index of order for a zone's free blocks by order (mm/vmstat.c),
// in thousandths: 0 without free memory, -1000 when a free block of the order exists, else
// 1000 - (1000 + free_pages * 1000 / 2^order) / free_blocks, towards 1000 when the failure is
// due to fragmentation rather than lack of memory.
int64_t fragmentation_index(const std::vector<int64_t>& free_blocks, int order);
// The share of free memory in blocks smaller than 2^order pages, in thousandths (0 without
// free memory), as the kernel's unusable_index.
int64_t unusable_index(const std::vector<int64_t>& free_blocks, int order);
// Naturally aligned free blocks of 2^order pages in the free blocks of order and above.
int64_t blocks_of_order(const std::vector<int64_t>& free_blocks, int order);

struct ZoneReadiness {
  std::string zone;
  int64_t free_blocks = 0;  // of the size
  Value above_low;          // of them, what leaves the zone's free pages above its low watermark
  int64_t fragmentation_index = 0, unusable_index = 0;  // thousandths
};

struct NodeReadiness {
  int node = 0;
  int64_t free_pages = 0;  // the node's free small pages, from buddyinfo
  Value free_blocks;       // absent beyond the buddy allocator's largest order
  Value above_low;
  // At most this many pages of the size after compaction: the free pages and the pages of
  // movable pageblocks (unreadable without pagetypeinfo); beyond the largest order, the
  // free memory alone.
  Value compaction_bound;
  std::vector<ZoneReadiness> zones;
};

struct SizeReadiness {
  int64_t size_kb = 0;
  int order = 0;
  bool hugetlb = false, thp_pmd = false, mthp = false;
  bool beyond_buddy = false;  // above the largest order: only an allocation attempt can tell
  std::vector<NodeReadiness> nodes;
};

struct Readiness {
  bool present = false;  // buddyinfo was read
  int64_t page_kb = 4;
  int max_order = 0;
  std::vector<SizeReadiness> sizes;  // smallest first
};

// page_kb: the base page size; 0 takes this machine's.
Readiness compute_readiness(const Picture& pic, int64_t page_kb = 0);

// The size's kinds as the report names them: "hugetlb", "THP", "mTHP", joined by "+".
std::string size_kinds(const SizeReadiness& s);
