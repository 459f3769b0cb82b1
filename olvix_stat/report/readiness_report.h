// The readiness of a picture as the outputs show it: the text report's Readiness section, the
// per-zone and per-order detail of --explain, the JSON "readiness" object and its findings.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "olvix_stat/model.h"
#include "olvix_stat/report/findings.h"
#include "olvix_stat/report/readiness.h"

// One row per size and node of r (compute_readiness(pic)): free now, above low, the
// compaction bound (when pagetypeinfo was read), the main zone's indexes; each line begins
// with indent. Smallest size first, or with pools_first the hugetlb and PMD THP sizes before
// the multi-size THP ones. Empty without buddyinfo or without a size the buddy allocator serves.
std::string readiness_table(const Picture& pic, Readiness r, const std::string& indent, size_t cols,
                            bool pools_first = false);

// The section, after Nodes; nothing when the kernel has no buddyinfo.
void readiness_section(const Picture& pic, size_t cols, std::string* out);

// Every zone's indexes and free blocks by order; empty when the kernel has no buddyinfo.
std::string readiness_explain(const Picture& pic, size_t cols);

// null when the kernel has no buddyinfo.
nlohmann::ordered_json readiness_json(const Picture& pic);

void readiness_findings(const Picture& pic, std::vector<Finding>* out);

// "  reserved pages no live process explains: 2048kB 3, ...\n" after the reservation scan;
// empty without it.
std::string unexplained_reserved_line(const Picture& pic);

// "-1.000", "0.123": an index in thousandths as the kernel's debugfs files print it.
std::string index_text(int64_t thousandths);
