// proc/pagetypeinfo: the pageblock order, each zone's pageblocks by migrate type and the free
// blocks of its movable free lists. The kernel lets only root read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "olvix_stat/model.h"
#include "olvix_stat/read/source.h"

// Into zf: the pageblock order and the zones' pageblocks and movable free blocks (zones added
// when not there); false when a line is malformed.
bool parse_pagetypeinfo_text(const std::string& text, ZoneFiles* zf);

// Fills the zones' pagetypeinfo parts and its state. A file that only root may read is
// unreadable with that reason in pagetypeinfo_why, without an error: nothing else can be done
// about it, and the kernel's other files still tell the rest.
void read_pagetypeinfo(Source& src, Picture* pic);

// The kernel makes pagetypeinfo slowly (every free list walked under the zone lock): a
// repeated reading takes it again only this often and serves the last figures between.
constexpr int64_t kPagetypeinfoMaxAgeNs = 60 * 1000000000LL;

// A repeated reading's last pagetypeinfo: what the file gave and when (monotonic).
struct PagetypeinfoMemo {
  bool held = false;
  int64_t read_ns = 0;
  bool root_only = false;  // refused to a user other than root
  Value::State state = Value::State::absent;
  std::string text;
  std::vector<ReadError> errors;  // noted while it was read, noted again with its figures
};

// read_pagetypeinfo, never noted in src.plan; with a memo, the file itself only when the memo
// is empty or older than kPagetypeinfoMaxAgeNs at pic's reading, else the memo's figures.
void read_pagetypeinfo_kept(Source& src, PagetypeinfoMemo* memo, Picture* pic);
