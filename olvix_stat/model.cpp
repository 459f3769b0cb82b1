// The key tables of the picture's maps (the meminfo keys, khugepaged's files, the compaction
// counters of vmstat) and the figures derived from its values.
#include "olvix_stat/model.h"

const char* const kMeminfoKeys[12] = {
    "MemTotal",       "HugePages_Total", "HugePages_Free", "HugePages_Rsvd",
    "HugePages_Surp", "Hugepagesize",    "Hugetlb",        "AnonHugePages",
    "ShmemHugePages", "ShmemPmdMapped",  "FileHugePages",  "FilePmdMapped",
};
const char* const kKhugepagedFiles[9] = {
    "defrag",          "pages_to_scan", "scan_sleep_millisecs", "alloc_sleep_millisecs",
    "pages_collapsed", "full_scans",    "max_ptes_none",        "max_ptes_swap",
    "max_ptes_shared",
};
const char* const kCompactKeys[3] = {"compact_stall", "compact_success", "compact_fail"};

bool is_mthp_gauge(const std::string& name) { return name.compare(0, 3, "nr_") == 0; }

Value value_at(const std::map<std::string, Value>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? Value{} : it->second;
}

Value meminfo_value(const Picture& pic, const std::string& key) {
  return value_at(pic.meminfo, key);
}

namespace {
Value combine(const Value& a, const Value& b, int64_t (*op)(int64_t, int64_t)) {
  if (a.state == Value::State::unreadable || b.state == Value::State::unreadable)
    return Value::unreadable_value();
  if (!a.known() || !b.known()) return Value{};
  return Value::known_as(op(a.n, b.n));
}
int64_t sub(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}
}  // namespace

Value pool_used(const Pool& p) { return combine(p.total, p.free, sub); }
Value pool_available(const Pool& p) { return combine(p.free, p.reserved, sub); }
