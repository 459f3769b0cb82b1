// proc/zoneinfo (each zone's free pages, watermarks and managed pages) and the allocator's
// settings of proc/sys/vm.
#pragma once

#include <string>
#include <vector>

#include "olvix_stat/model.h"
#include "olvix_stat/read/source.h"

// zoneinfo's free pages, min, low, high and managed of each zone into zf's zones (added when
// buddyinfo did not list them); false when a zone's line of these is malformed (that value is
// then unreadable).
bool parse_zoneinfo_text(const std::string& text, ZoneFiles* zf);

// Fills the zones' zoneinfo values and its state.
void read_zoneinfo(Source& src, Picture* pic);

// compaction_proactiveness, extfrag_threshold, watermark_scale_factor, watermark_boost_factor
// and min_free_kbytes.
void read_vm_settings(Source& src, Picture* pic);
