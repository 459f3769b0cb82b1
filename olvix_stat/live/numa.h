// One process's hugetlb memory per NUMA node, from the hugetlb mappings of its numa_maps
// (pages per node times the mapping's kernel page size), as numastat -p counts it.
#pragma once

#include <string>

#include "olvix_stat/live/view.h"

// The numa_maps text's hugetlb memory by node.
ProcessNodes parse_numa_maps(const std::string& text);

// Reads proc/<pid>/numa_maps under root; .read false with .error when it cannot be read.
ProcessNodes read_process_nodes(const std::string& root, int pid);
