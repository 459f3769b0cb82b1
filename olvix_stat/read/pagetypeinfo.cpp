// proc/pagetypeinfo's parser and reader.
#include "olvix_stat/read/pagetypeinfo.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "olvix_stat/read/buddyinfo.h"
#include "olvix_stat/read/common.h"

namespace {

std::vector<std::string> words_of(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) i++;
    size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') i++;
    if (i > b) out.emplace_back(s.substr(b, i - b));
  }
  return out;
}

}  // namespace

// Old figures are cleared but the zones themselves stay, so parsing an empty text serves as a
// reset. A malformed line does not stop the parse: the good lines around it are still stored, and
// only the result tells.
bool parse_pagetypeinfo_text(const std::string& text, ZoneFiles* zf) {
  zf->pageblock_order = Value{};
  for (Zone& z : zf->zones) {
    z.movable_free.clear();
    z.pageblocks.clear();
  }
  // Kept across lines: the rows under the head carry bare counts, matched to these names by
  // position.
  std::vector<std::string> types;  // of the pageblock table's head
  enum { none, free_lists, blocks } part = none;
  bool ok = true;
  for_each_line(text, [&](std::string_view line) {
    static const std::string_view kOrder = "Page block order:";
    static const std::string_view kFree = "Free pages count per migrate type";
    static const std::string_view kBlocks = "Number of blocks type";
    if (line.substr(0, kOrder.size()) == kOrder) {
      std::vector<int64_t> n;
      bool good =
          parse_number_list(line.substr(kOrder.size()), false, &n) && n.size() == 1 && n[0] < 64;
      zf->pageblock_order = good ? Value::known_as(n[0]) : Value::unreadable_value();
      ok &= good;
      return;
    }
    if (line.substr(0, kFree.size()) == kFree) {
      part = free_lists;
      return;
    }
    if (line.substr(0, kBlocks.size()) == kBlocks) {
      part = blocks;
      types = words_of(line.substr(kBlocks.size()));
      return;
    }
    int node;
    std::string name;
    std::string_view rest;
    // Lines that are no zone line, such as blank ones or other heads, are passed over without
    // making the text malformed.
    if (!parse_zone_head(line, &node, &name, &rest)) return;
    std::vector<int64_t> nums;
    if (part == free_lists) {
      std::vector<std::string> w = words_of(rest);
      size_t at = rest.find("type");
      if (w.size() < 2 || w[0] != "type" || at == std::string_view::npos) {
        ok = false;
        return;
      }
      // The first word is known to be "type", so the first match is that word. For "type Movable 3
      // 1 0", after is " Movable 3 1 0", the name is found at 1, and " 3 1 0" is left as the
      // counts.
      std::string_view after = rest.substr(at + 4);
      size_t t = after.find(w[1]);
      if (!parse_number_list(after.substr(t + w[1].size()), true, &nums)) {
        ok = false;
        return;
      }
      if (nums.size() > kMaxOrders || zf->zones.size() >= kMaxZones) {
        ok = false;
        return;
      }
      // Rows of other migrate types are checked like this one but not stored, so a bad one still
      // fails the parse.
      if (w[1] == "Movable") zone_of(zf, node, name)->movable_free = nums;
    } else if (part == blocks) {
      // The row must have as many counts as the head has types, or the indexing below would pair
      // them wrongly. With the head "Unmovable Movable", the row "4 120" sets
      // pageblocks["Movable"] to 120.
      if (!parse_number_list(rest, false, &nums) || nums.size() != types.size() ||
          zf->zones.size() >= kMaxZones) {
        ok = false;
        return;
      }
      Zone* z = zone_of(zf, node, name);
      for (size_t i = 0; i < types.size(); i++) z->pageblocks[types[i]] = nums[i];
    }
  });
  return ok;
}

namespace {

void take_pagetypeinfo(Source& src, Value::State s, const std::string& text, Picture* pic) {
  ZoneFiles& zf = pic->zones;
  zf.pagetypeinfo = s;
  zf.pagetypeinfo_why.clear();
  if (s != Value::State::known) {
    if (s == Value::State::unreadable) zf.pagetypeinfo_why = "could not be read";
    // Clears the figures of an earlier reading. The order's state is set after it, since the parse
    // resets that value.
    parse_pagetypeinfo_text(std::string(), &zf);
    zf.pageblock_order = Value{s, 0};
    return;
  }
  if (!parse_pagetypeinfo_text(text, &zf)) {
    zf.pagetypeinfo = Value::State::unreadable;
    zf.pagetypeinfo_why = "malformed";
    if (src.errors) src.errors->push_back(ReadError{"proc/pagetypeinfo", "malformed"});
  }
}

// Notes nothing in src.errors, unlike a malformed file. The reset comes first because it also
// clears the pageblock order.
void take_root_only(Picture* pic) {
  ZoneFiles& zf = pic->zones;
  parse_pagetypeinfo_text(std::string(), &zf);
  zf.pagetypeinfo = Value::State::unreadable;
  zf.pageblock_order = Value::unreadable_value();
  zf.pagetypeinfo_why = "readable by root only";
}

bool root_only(const Source& src) {
  const std::string path = join_root(src.root, "proc/pagetypeinfo");
  // errno is looked at only when access has just failed. A missing file gives ENOENT, not EACCES,
  // and so goes the ordinary way to be found absent.
  return geteuid() != 0 && access(path.c_str(), R_OK) != 0 && errno == EACCES;
}

}  // namespace

void read_pagetypeinfo(Source& src, Picture* pic) {
  if (root_only(src)) return take_root_only(pic);
  read_whole_file(src, "proc/pagetypeinfo", take_pagetypeinfo, pic);
}

void read_pagetypeinfo_kept(Source& src, PagetypeinfoMemo* memo, Picture* pic) {
  ReadPlan* saved = src.plan;
  src.plan = nullptr;  // read on its own schedule: never part of a plan
  if (!memo) {
    read_pagetypeinfo(src, pic);
  } else {
    // Needs pic->time_mono_ns set beforehand. A text read at 10 s is still served at 69 s and read
    // again at 70 s.
    if (!memo->held || pic->time_mono_ns - memo->read_ns >= kPagetypeinfoMaxAgeNs) {
      // Set whatever the read gives, so a refusal or a failure is also held for the full age
      // instead of being tried again at each reading.
      memo->held = true;
      memo->read_ns = pic->time_mono_ns;
      memo->text.clear();
      memo->errors.clear();
      memo->root_only = root_only(src);
      if (!memo->root_only) {
        std::vector<ReadError> noted;
        std::vector<ReadError>* errors = src.errors;
        // Errors are gathered even when the caller wants none, so that a later reading which does
        // can be given them from the memo.
        src.errors = &noted;
        memo->state = read_file_text(src, "proc/pagetypeinfo", &memo->text, false);
        src.errors = errors;
        memo->errors = noted;
      }
    }
    // Repeated with every reading served from the memo, so a held failure shows each time. A
    // malformed text is not among these: the parse below runs anew on the held text and notes that
    // itself.
    if (src.errors) src.errors->insert(src.errors->end(), memo->errors.begin(), memo->errors.end());
    if (memo->root_only)
      take_root_only(pic);
    else
      take_pagetypeinfo(src, memo->state, memo->text, pic);
  }
  src.plan = saved;
}
