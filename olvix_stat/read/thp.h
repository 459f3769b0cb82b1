// Transparent huge pages: the settings of sys/kernel/mm/transparent_hugepage, khugepaged's
// files, and each multi-size THP folder hugepages-<N>kB with its stats.
#pragma once

#include "olvix_stat/model.h"
#include "olvix_stat/read/common.h"
#include "olvix_stat/read/source.h"

extern const char kThp[];  // "sys/kernel/mm/transparent_hugepage"
// THP's word settings and the fields they fill.
extern const FileField<ThpSettings, Word> kThpWords[3];

// Fills pic->thp and pic->thp_sizes (by size). metrics_only leaves what the metrics do not
// show unread (ReadOptions::metrics_only).
void read_thp(Source& src, bool metrics_only, Picture* pic);
