// proc/buddyinfo's parser and reader, and the zone lines' shared pieces.
#include "olvix_stat/read/buddyinfo.h"

#include "olvix_stat/read/common.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blank(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && blank(s[i])) i++;
  return s.substr(i);
}

// s starts with word followed by a blank or its end; the rest after it.
bool eat(std::string_view* s, std::string_view word) {
  *s = skip_blank(*s);
  if (s->substr(0, word.size()) != word) return false;
  *s = s->substr(word.size());
  return true;
}

}  // namespace

bool parse_zone_head(std::string_view line, int* node, std::string* name, std::string_view* rest) {
  std::string_view s = line;
  if (!eat(&s, "Node")) return false;
  s = skip_blank(s);
  size_t i = 0;
  int64_t n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 6) n = n * 10 + (s[i++] - '0');
  if (i == 0 || i >= s.size() || s[i] != ',') return false;
  s = s.substr(i + 1);
  if (!eat(&s, "zone")) return false;
  s = skip_blank(s);
  size_t e = 0;
  while (e < s.size() && !blank(s[e]) && s[e] != ',') e++;
  if (e == 0 || e > 32) return false;
  // a zone's name goes to the terminal as it is: the kernel's are short printable words
  for (size_t i = 0; i < e; i++)
    if ((unsigned char)s[i] <= 0x20 || (unsigned char)s[i] >= 0x7f) return false;
  *node = (int)n;
  name->assign(s.substr(0, e));
  s = s.substr(e);
  if (!s.empty() && s[0] == ',') s = s.substr(1);
  *rest = s;
  return true;
}

bool parse_number_list(std::string_view text, bool capped, std::vector<int64_t>* out) {
  out->clear();
  size_t i = 0;
  while (true) {
    while (i < text.size() && (blank(text[i]) || text[i] == '\r')) i++;
    if (i == text.size()) return true;
    bool cap = capped && text[i] == '>';
    if (cap) i++;
    size_t b = i;
    int64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - b < 18)
      v = v * 10 + (text[i++] - '0');
    if (i == b || (i < text.size() && !blank(text[i]) && text[i] != '\r')) return false;
    if (v > kMaxListNumber) return false;
    out->push_back(v);
  }
}

Zone* zone_of(ZoneFiles* zf, int node, const std::string& name) {
  for (Zone& z : zf->zones)
    if (z.node == node && z.name == name) return &z;
  zf->zones.push_back(Zone{});
  zf->zones.back().node = node;
  zf->zones.back().name = name;
  return &zf->zones.back();
}

bool parse_buddyinfo_text(const std::string& text, std::vector<Zone>* out) {
  out->clear();
  bool bad = false;
  for_each_line(text, [&](std::string_view line) {
    if (bad || skip_blank(line).empty()) return;
    Zone z;
    std::string_view rest;
    if (!parse_zone_head(line, &z.node, &z.name, &rest) ||
        !parse_number_list(rest, false, &z.free_blocks) || z.free_blocks.empty() ||
        z.free_blocks.size() > kMaxOrders || out->size() >= kMaxZones ||
        (!out->empty() && out->front().free_blocks.size() != z.free_blocks.size())) {
      bad = true;
      return;
    }
    for (const Zone& o : *out)
      if (o.node == z.node && o.name == z.name) {
        bad = true;
        return;
      }
    out->push_back(std::move(z));
  });
  if (bad) out->clear();
  return !bad;
}

namespace {

// buddyinfo's text read with state s into pic: the zones rebuilt, as in a picture read afresh
// (zoneinfo and pagetypeinfo, read after it, fill the rest of them again).
void take_buddyinfo(Source& src, Value::State s, const std::string& text, Picture* pic) {
  ZoneFiles& zf = pic->zones;
  zf.zones.clear();
  zf.buddyinfo = s;
  if (s != Value::State::known) return;
  if (!parse_buddyinfo_text(text, &zf.zones)) {
    zf.buddyinfo = Value::State::unreadable;
    if (src.errors) src.errors->push_back(ReadError{"proc/buddyinfo", "malformed"});
  }
}

}  // namespace

void read_buddyinfo(Source& src, Picture* pic) {
  read_whole_file(src, "proc/buddyinfo", take_buddyinfo, pic);
}
