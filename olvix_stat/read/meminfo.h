// proc/meminfo: the huge-page lines of kMeminfoKeys, each absent, unreadable or a number.
// The kernel writes it as one record: it comes whole in one read.
#pragma once

#include "olvix_stat/model.h"
#include "olvix_stat/read/source.h"

// Fills pic->meminfo (every key of kMeminfoKeys) and meminfo_ok.
void read_meminfo(Source& src, Picture* pic);
