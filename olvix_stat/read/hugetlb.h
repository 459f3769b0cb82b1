// The hugetlb pools: sys/kernel/mm/hugepages/hugepages-<N>kB and the per-node folders
// sys/devices/system/node/node<K>/hugepages/hugepages-<N>kB.
#pragma once

#include "olvix_stat/model.h"
#include "olvix_stat/read/common.h"
#include "olvix_stat/read/source.h"

extern const char kHugepages[];  // "sys/kernel/mm/hugepages"
extern const char kNodes[];      // "sys/devices/system/node"
// The files of one size's folder and of a per-node size folder, and the fields they fill.
extern const FileField<Pool, Value> kPoolFiles[5];
extern const FileField<NodePool, Value> kNodeFiles[3];

// "node12" gives 12, anything else -1.
int node_number(const std::string& name);

// Fills pic->pools (by size, with each node's counts by node number), hugepages_present and
// nodes_present.
void read_hugetlb(Source& src, Picture* pic);
