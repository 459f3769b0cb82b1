// The key tables of the picture's maps (the meminfo keys, khugepaged's files, the compaction
// counters of vmstat) and the figures derived from its values.
#include "olvix_stat/model.h"

#include <time.h>

// Holds the fixed key names the picture's maps are filled from and derives pool figures from their
// values without losing track of what was readable. Subtractions go through combine, which ranks
// unreadable over absent and absent over a number, so a missing input never turns into a plausible
// figure. pool_available feeds pool_available_with_surplus, while inconsistencies compares the raw
// pairs again to say in words why a figure was withheld. Nothing here changes its inputs or keeps
// state between calls.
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
const char kCaptureStamp[] = "olvix-stat-capture";

// A name shorter than three characters, even an empty one, simply compares unequal.
bool is_mthp_gauge(const std::string& name) { return name.compare(0, 3, "nr_") == 0; }

Value value_at(const std::map<std::string, Value>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? Value{} : it->second;
}

std::string iso_time(int64_t unix_seconds) {
  time_t t = (time_t)unix_seconds;
  struct tm tm;
  gmtime_r(&t, &tm);
  char b[32];
  strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return b;
}

Value meminfo_value(const Picture& pic, const std::string& key) {
  return value_at(pic.meminfo, key);
}

namespace {
Value combine(const Value& a, const Value& b, int64_t (*op)(int64_t, int64_t)) {
  // Tested before absence, so an unreadable value paired with an absent one gives unreadable.
  if (a.state == Value::State::unreadable || b.state == Value::State::unreadable)
    return Value::unreadable_value();
  if (!a.known() || !b.known()) return Value{};
  return Value::known_as(op(a.n, b.n));
}
int64_t sub(int64_t a, int64_t b) {
  int64_t r;
  // Saturates on overflow: taking away a negative b can only overflow upwards, a positive b only
  // downwards.
  return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}

// a - b, unreadable when b is above a.
Value difference(const Value& a, const Value& b) {
  Value d = combine(a, b, sub);
  // Total 10 with free 12 gives -2 and so unreadable; equal values give a known 0.
  return d.known() && d.n < 0 ? Value::unreadable_value() : d;
}

}  // namespace

Value pool_used(const Pool& p) { return difference(p.total, p.free); }
Value pool_available(const Pool& p) { return difference(p.free, p.reserved); }

int64_t surplus_room(const Pool& p) {
  int64_t surplus = p.surplus.known() ? p.surplus.n : 0;
  // A surplus that is not known counts as 0. Overcommit 8 with surplus 3 leaves 5; with surplus 9
  // it leaves 0.
  return p.overcommit.known() && p.overcommit.n > surplus ? p.overcommit.n - surplus : 0;
}

int64_t reserved_total_kb(const ProcessUsage& p) {
  int64_t kb = 0;
  for (const auto& [size, k] : p.reserved_kb) kb += k;
  return kb;
}

Value pool_available_with_surplus(const Pool& p) {
  // Comes before the next test, which would report an unreadable overcommit as absent.
  if (p.overcommit.state == Value::State::unreadable) return Value::unreadable_value();
  if (!p.overcommit.known() || p.overcommit.n <= 0) return Value{};
  Value avail = pool_available(p);
  // An avail that is not known is passed on in its own state; a known one becomes unreadable if
  // surplus is. An absent surplus goes on as 0.
  if (!avail.known() || p.surplus.state == Value::State::unreadable)
    return avail.known() ? Value::unreadable_value() : avail;
  int64_t r;
  // Free 10, reserved 4, overcommit 8 and surplus 3 give 6 + 5 = 11.
  return Value::known_as(__builtin_add_overflow(avail.n, surplus_room(p), &r) ? INT64_MAX : r);
}

namespace {

// "inconsistent: <bigger name> N above <whole name> M" when part is above whole.
void above(const std::string& path, const char* part_name, const Value& part,
           const char* whole_name, const Value& whole, std::vector<ReadError>* out) {
  // Equal values are consistent, and a pair with a side that is not known is not judged.
  if (part.known() && whole.known() && part.n > whole.n)
    out->push_back({path, std::string("inconsistent: ") + part_name + " " + std::to_string(part.n) +
                              " above " + whole_name + " " + std::to_string(whole.n)});
}

}  // namespace

std::vector<ReadError> inconsistencies(const Picture& pic) {
  std::vector<ReadError> out;
  above("proc/meminfo", "HugePages_Free", meminfo_value(pic, "HugePages_Free"), "HugePages_Total",
        meminfo_value(pic, "HugePages_Total"), &out);
  above("proc/meminfo", "HugePages_Rsvd", meminfo_value(pic, "HugePages_Rsvd"), "HugePages_Free",
        meminfo_value(pic, "HugePages_Free"), &out);
  for (const Pool& p : pic.pools) {
    std::string folder = "hugepages-" + std::to_string(p.size_kb) + "kB";
    std::string dir = "sys/kernel/mm/hugepages/" + folder;
    above(dir, "free_hugepages", p.free, "nr_hugepages", p.total, &out);
    above(dir, "resv_hugepages", p.reserved, "free_hugepages", p.free, &out);
    for (const NodePool& n : p.nodes)
      above("sys/devices/system/node/node" + std::to_string(n.node) + "/hugepages/" + folder,
            "free_hugepages", n.free, "nr_hugepages", n.total, &out);
  }
  return out;
}
