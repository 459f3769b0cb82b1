// proc/buddyinfo: each zone's free blocks by order, and the "Node N, zone NAME" head that
// buddyinfo, zoneinfo and pagetypeinfo share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "olvix_stat/model.h"
#include "olvix_stat/read/source.h"

// Bounds no kernel comes near, so that blocks << order summed over a node's zones stays far
// inside 64 bits: a count above kMaxListNumber, more orders or zones are malformed.
constexpr int64_t kMaxListNumber = int64_t(1) << 32;
constexpr size_t kMaxOrders = 20, kMaxZones = 64;

// "Node 0, zone   Normal..." gives node 0 and "Normal", *rest what follows the name (a comma
// after the name is passed over); false for any other line.
bool parse_zone_head(std::string_view line, int* node, std::string* name, std::string_view* rest);

// The blank-separated numbers of text; false when anything else is there. capped: ">100000"
// (pagetypeinfo's mark of a longer list) reads as 100000.
bool parse_number_list(std::string_view text, bool capped, std::vector<int64_t>* out);

// The zone of node and name in zf, added at the end when it is not there.
Zone* zone_of(ZoneFiles* zf, int node, const std::string& name);

// buddyinfo's zones, in its order; false (out cleared) when a line is malformed or the zones
// list different numbers of orders.
bool parse_buddyinfo_text(const std::string& text, std::vector<Zone>* out);

// Fills pic->zones.zones (afresh) and its buddyinfo state.
void read_buddyinfo(Source& src, Picture* pic);
