// proc/zoneinfo's parser and reader, and the allocator's proc/sys/vm settings.
#include "olvix_stat/read/zoneinfo.h"

#include <string_view>

#include "olvix_stat/read/buddyinfo.h"
#include "olvix_stat/read/common.h"

// The parser goes through the text line by line: a zone's header picks the current zone, and the
// lines after it fill that zone's values. It first sets these values absent in the zones already
// listed, so a zone missing from the new text keeps no old figure. The reader's callback calls it
// when the file was read, and otherwise gives the zones the file's state. The vm settings are
// separate, one small file each, bound to their fields by a table.
bool parse_zoneinfo_text(const std::string& text, ZoneFiles* zf) {
  for (Zone& z : zf->zones) z.free_pages = z.min = z.low = z.high = z.managed = Value{};
  Zone* zone = nullptr;
  bool ok = true;
  for_each_line(text, [&](std::string_view line) {
    int node;
    std::string name;
    std::string_view rest;
    if (parse_zone_head(line, &node, &name, &rest)) {
      if (zf->zones.size() >= kMaxZones) {
        ok = false;
        zone = nullptr;  // its lines belong to no zone kept
        return;
      }
      // Taken anew at each header, so a list of zones that grows here leaves no old pointer in
      // use.
      zone = zone_of(zf, node, name);
      return;
    }
    if (!zone) return;
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string_view::npos) return;
    std::string_view body = line.substr(b);
    Value* into = nullptr;
    size_t skip = 0;
    // Takes the line when k is followed by a blank, so "high: 378" does not pass for "high". The
    // first key that matches wins.
    auto key = [&](std::string_view k, Value* v) {
      if (into || body.substr(0, k.size()) != k || body.size() == k.size() ||
          (body[k.size()] != ' ' && body[k.size()] != '\t'))
        return;
      into = v;
      skip = k.size();
    };
    key("pages free", &zone->free_pages);
    key("min", &zone->min);
    key("low", &zone->low);
    key("high", &zone->high);
    key("managed", &zone->managed);
    if (!into || !into->absent()) return;  // the first of each, as the zone's head block has it
    // Exactly one number is accepted: "min 12 13" makes the value unreadable and the result false,
    // while later lines are still parsed.
    std::vector<int64_t> nums;
    if (parse_number_list(body.substr(skip), false, &nums) && nums.size() == 1) {
      *into = Value::known_as(nums[0]);
    } else {
      *into = Value::unreadable_value();
      ok = false;
    }
  });
  return ok;
}

namespace {

void take_zoneinfo(Source& src, Value::State s, const std::string& text, Picture* pic) {
  ZoneFiles& zf = pic->zones;
  zf.zoneinfo = s;
  if (s != Value::State::known) {
    for (Zone& z : zf.zones) z.free_pages = z.min = z.low = z.high = z.managed = Value{s, 0};
    return;
  }
  if (!parse_zoneinfo_text(text, &zf) && src.errors)
    src.errors->push_back(ReadError{"proc/zoneinfo", "malformed"});
}

const FileField<ZoneFiles, Value> kVmFiles[] = {
    {"compaction_proactiveness", &ZoneFiles::compaction_proactiveness},
    {"extfrag_threshold", &ZoneFiles::extfrag_threshold},
    {"watermark_scale_factor", &ZoneFiles::watermark_scale_factor},
    {"watermark_boost_factor", &ZoneFiles::watermark_boost_factor},
    {"min_free_kbytes", &ZoneFiles::min_free_kbytes},
};

}  // namespace

void read_zoneinfo(Source& src, Picture* pic) {
  read_whole_file(src, "proc/zoneinfo", take_zoneinfo, pic);
}

void read_vm_settings(Source& src, Picture* pic) {
  for (const auto& f : kVmFiles)
    read_number(src, std::string("proc/sys/vm/") + f.name, &(pic->zones.*f.field));
}
