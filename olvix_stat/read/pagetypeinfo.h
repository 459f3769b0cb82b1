// proc/pagetypeinfo: the pageblock order, each zone's pageblocks by migrate type and the free
// blocks of its movable free lists. The kernel lets only root read it.
#pragma once

#include <string>

#include "olvix_stat/model.h"
#include "olvix_stat/read/source.h"

// Into zf: the pageblock order and the zones' pageblocks and movable free blocks (zones added
// when not there); false when a line is malformed.
bool parse_pagetypeinfo_text(const std::string& text, ZoneFiles* zf);

// Fills the zones' pagetypeinfo parts and its state. A file that only root may read is
// unreadable with that reason in pagetypeinfo_why, without an error: nothing else can be done
// about it, and the kernel's other files still tell the rest.
void read_pagetypeinfo(Source& src, Picture* pic);
