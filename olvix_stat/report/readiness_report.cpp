// Readiness in the text report, --explain, JSON and the findings.
#include "olvix_stat/report/readiness_report.h"

#include <algorithm>
#include <cstdio>

#include "olvix_stat/report/text_report.h"
#include "olvix_stat/report/visible.h"

using json = nlohmann::ordered_json;

namespace {

std::string num(int64_t v) { return std::to_string(v); }

// Names how a source file was read, for the notes under the tables and the JSON "sources" object.
// Unlike value_text(), a known state has a word of its own here, because there is no figure to
// print.
const char* state_word(Value::State s) {
  return s == Value::State::known    ? "read"
         : s == Value::State::absent ? "not present"
                                     : "unreadable";
}

// The zone of the node with the most free blocks of order 0 and above: whose indexes the
// compact rows show.
const ZoneReadiness* main_zone(const NodeReadiness& n, const Picture& pic) {
  // Stays null when none of the node's zones is found in pic.zones by node and name, so the caller
  // has to test the result.
  const ZoneReadiness* best = nullptr;
  // Starting below 0 lets a node whose zones have no free block at all still yield its first
  // matching zone. On a tie the earlier zone stays.
  int64_t most = -1;
  for (const ZoneReadiness& z : n.zones)
    for (const Zone& pz : pic.zones.zones)
      if (pz.node == n.node && pz.name == z.zone) {
        int64_t free = 0;
        // A free block of order o is 2^o pages, so the counts {3, 0, 2} make 3 + 0 + 8 = 11 free
        // pages.
        for (size_t o = 0; o < pz.free_blocks.size(); o++) free += pz.free_blocks[o] << o;
        if (free > most) {
          most = free;
          best = &z;
        }
      }
  return best;
}

// A known bound of 12 becomes "<= 12", so that it is not read as a count of pages on offer. An
// unknown one shows its state without the sign.
std::string bound_text(const Value& bound) {
  return bound.known() ? "<= " + num(bound.n) : value_text(bound);
}

// An unreadable setting counts as off, just as "never" does, so the THP finding is not raised on a
// guess.
bool thp_on(const Picture& pic) {
  return pic.thp.enabled.known() &&
         (pic.thp.enabled.text == "always" || pic.thp.enabled.text == "madvise");
}

}  // namespace

// Declared ahead because readiness_findings calls it and its definition stands at the end of the
// file.
void reservation_findings(const Picture& pic, std::vector<Finding>* out);

std::string index_text(int64_t t) {
  char b[32];
  // The sign is printed apart from the digits: -500 / 1000 is 0 in integer division and would lose
  // its minus. So -500 gives "-0.500", -1000 gives "-1.000" and 123 gives "0.123".
  snprintf(b, sizeof b, "%s%lld.%03lld", t < 0 ? "-" : "", (long long)(t < 0 ? -t : t) / 1000,
           (long long)(t < 0 ? -t : t) % 1000);
  return b;
}

// Takes r by value, so that the sort for pools_first reorders a copy and not the caller's sizes.
std::string readiness_table(const Picture& pic, Readiness r, const std::string& indent, size_t cols,
                            bool pools_first) {
  if (pic.zones.buddyinfo != Value::State::known) return "";
  if (pools_first)
    std::stable_sort(r.sizes.begin(), r.sizes.end(),
                     [](const SizeReadiness& a, const SizeReadiness& b) {
                       // Comparing the flags with > puts true first, and the stable sort keeps the
                       // order by size within both groups. Sizes 64 (mTHP), 2048 (THP) and 1048576
                       // (hugetlb) come out as 2048, 1048576, 64.
                       return (a.hugetlb || a.thp_pmd) > (b.hugetlb || b.thp_pmd);
                     });
  // This flag decides on the column in the rows and again in the head below. Both must agree,
  // since render() matches cells to heads by position. An unreadable pagetypeinfo that was not
  // skipped keeps the column and shows its state there.
  const bool bound_shown = !pic.zones.pagetypeinfo_skipped;
  std::vector<std::vector<std::string>> rows;
  for (const SizeReadiness& s : r.sizes)
    for (const NodeReadiness& n : s.nodes) {
      // A size above the largest order has no free list to count, so its zone is left null and
      // both index cells become "-".
      const ZoneReadiness* z = s.beyond_buddy ? nullptr : main_zone(n, pic);
      std::vector<std::string> row{num(s.size_kb) + "kB", size_kinds(s), "node" + num(n.node),
                                   s.beyond_buddy ? "-" : value_text(n.free_blocks),
                                   s.beyond_buddy ? "-" : value_text(n.above_low)};
      if (bound_shown) row.push_back(bound_text(n.compaction_bound));
      row.push_back(z ? index_text(z->fragmentation_index) : "-");
      row.push_back(z ? index_text(z->unusable_index) : "-");
      rows.push_back(row);
    }
  // Sizes without nodes give no rows either. The empty string lets the caller print a sentence in
  // place of a bare head.
  if (rows.empty()) return "";
  std::vector<std::string> head{"size", "kind", "node", "free now", "above low"};
  if (bound_shown) head.push_back("compaction");
  head.push_back("frag");
  head.push_back("unusable");
  return render_table(head, rows, 3, indent, cols);
}

void readiness_section(const Picture& pic, size_t cols, std::string* out) {
  const ZoneFiles& zf = pic.zones;
  // Absent drops the whole section, heading included, while unreadable keeps the heading and says
  // so below.
  if (zf.buddyinfo == Value::State::absent) return;
  *out += "\nReadiness\n";
  if (zf.buddyinfo != Value::State::known) {
    *out += "  buddyinfo: unreadable: nothing can be said about the next allocation\n";
    return;
  }
  Readiness r = compute_readiness(pic);
  const bool bound_shown = !zf.pagetypeinfo_skipped;
  std::vector<std::string> beyond;
  // Collected for the notes under the table, which explain the "-" cells in the rows of these
  // sizes.
  for (const SizeReadiness& s : r.sizes)
    if (s.beyond_buddy && !s.nodes.empty()) beyond.push_back(size_name(s.size_kb));
  std::string table = readiness_table(pic, r, "  ", cols);
  *out += table.empty() ? "  no huge page size the buddy allocator serves\n" : table;
  if (bound_shown)
    *out +=
        "  free now: free blocks of the size; above low: of them, what keeps the zone above "
        "its low\n    watermark; compaction: at most this many after compaction (free pages "
        "and movable\n    pageblocks), an upper bound, not a promise\n";
  else
    *out += wrap_words(
        "free now: free blocks of the size; above low: of them, what keeps the zone above its "
        "low watermark; the compaction bound (pagetypeinfo) in --explain and --json",
        "  ", cols);
  // When the compaction column is hidden, the words about the bound are left out too, as the
  // reader would see no such figure.
  for (const std::string& b : beyond)
    *out += "  " + b + ": above the buddy allocator's largest order (" + num(r.max_order) +
            "): " + (bound_shown ? "the bound is\n    free memory alone; " : "") +
            "only an allocation attempt can tell\n";
  // With the column hidden this note is not needed: the legend above has already sent the reader
  // to --explain and --json for the bound.
  if (zf.pagetypeinfo != Value::State::known && bound_shown)
    *out += std::string("  pagetypeinfo: ") + state_word(zf.pagetypeinfo) +
            (zf.pagetypeinfo_why.empty() ? "" : " (" + zf.pagetypeinfo_why + ")") +
            ": no compaction bound\n";
  // Explains "above low" cells that hold no number, since the low watermark they are measured
  // against comes from zoneinfo.
  if (zf.zoneinfo != Value::State::known)
    *out += std::string("  zoneinfo: ") + state_word(zf.zoneinfo) + ": no watermarks\n";
  *out +=
      "  frag, unusable: the indexes of the node's zone with the most free memory; each zone "
      "in\n    --explain and --json\n";
}

std::string readiness_explain(const Picture& pic, size_t cols) {
  if (pic.zones.buddyinfo != Value::State::known) return "";
  Readiness r = compute_readiness(pic);
  std::string out =
      "\n" + wrap_words(
                 "Readiness by zone (fragmentation index: -1.000 when a free block of the "
                 "size exists, else 0 to 1, towards 1 when the failure is due to "
                 "fragmentation; unusable: the share of free memory in smaller blocks)",
                 "", cols);
  std::vector<std::vector<std::string>> rows;
  for (const SizeReadiness& s : r.sizes) {
    // Free blocks and indexes by zone need an order the buddy allocator serves. The larger sizes
    // return in the bound table below, which has no such filter.
    if (s.beyond_buddy) continue;
    for (const NodeReadiness& n : s.nodes)
      for (const ZoneReadiness& z : n.zones)
        rows.push_back({size_name(s.size_kb), "node" + num(n.node), z.zone, num(z.free_blocks),
                        value_text(z.above_low), index_text(z.fragmentation_index),
                        index_text(z.unusable_index)});
  }
  out += render_table({"size", "node", "zone", "free now", "above low", "frag index", "unusable"},
                      rows, 3, "  ", cols);
  out += wrap_words(
      "Compaction bound by node (free pages and movable pageblocks; an upper bound, not a "
      "promise; free memory alone above the largest order)",
      "", cols);
  // The vector is used again for a table of three columns. Rows of seven cells left in it would
  // run past the column widths render() computes from the head.
  rows.clear();
  for (const SizeReadiness& s : r.sizes)
    for (const NodeReadiness& n : s.nodes)
      rows.push_back({size_name(s.size_kb), "node" + num(n.node), bound_text(n.compaction_bound)});
  out += render_table({"size", "node", "compaction"}, rows, 2, "  ", cols);
  if (pic.zones.pagetypeinfo != Value::State::known)
    out += std::string("  pagetypeinfo: ") + state_word(pic.zones.pagetypeinfo) +
           (pic.zones.pagetypeinfo_why.empty() ? "" : " (" + pic.zones.pagetypeinfo_why + ")") +
           ": no compaction bound\n";
  out += "Free blocks by order\n";
  for (const Zone& z : pic.zones.zones) {
    // A zone without counts by order would leave a bare "node0 name:" line.
    if (z.free_blocks.empty()) continue;
    std::string line = "  node" + num(z.node) + " " + z.name + ":";
    // The counts run from order 0 upwards: "5 3 0 1" is five single pages, three blocks of two
    // pages, none of four and one of eight.
    for (int64_t b : z.free_blocks) line += " " + num(b);
    out += line + "\n";
  }
  return out;
}

// The document keeps what is unknown as null and gives the state of the files in "sources", so a
// reader can tell a missing figure from a real 0.
json readiness_json(const Picture& pic) {
  const ZoneFiles& zf = pic.zones;
  if (zf.buddyinfo == Value::State::absent) return nullptr;
  auto v = [](const Value& x) { return x.known() ? json(x.n) : json(nullptr); };
  // Converts thousandths to the fraction the text report prints: -1000 becomes -1.0 and 123
  // becomes 0.123.
  auto idx = [](int64_t t) { return json((double)t / 1000.0); };
  json doc;
  doc["sources"] = {{"buddyinfo", state_word(zf.buddyinfo)},
                    {"zoneinfo", state_word(zf.zoneinfo)},
                    {"pagetypeinfo", state_word(zf.pagetypeinfo)}};
  doc["pagetypeinfo_reason"] =
      zf.pagetypeinfo_why.empty() ? json(nullptr) : json(zf.pagetypeinfo_why);
  doc["vm"] = {{"compaction_proactiveness", v(zf.compaction_proactiveness)},
               {"extfrag_threshold", v(zf.extfrag_threshold)},
               {"watermark_scale_factor", v(zf.watermark_scale_factor)},
               {"watermark_boost_factor", v(zf.watermark_boost_factor)},
               {"min_free_kbytes", v(zf.min_free_kbytes)}};
  Readiness r = compute_readiness(pic);
  // With buddyinfo unreadable r still holds its initial values, 4 and 0, so present is tested to
  // keep them from passing as measurements.
  doc["page_kb"] = r.present ? json(r.page_kb) : json(nullptr);
  doc["max_order"] = r.present ? json(r.max_order) : json(nullptr);
  doc["pageblock_order"] = v(zf.pageblock_order);
  json sizes = json::array();
  for (const SizeReadiness& s : r.sizes) {
    json nodes = json::array();
    for (const NodeReadiness& n : s.nodes) {
      json zones = json::array();
      for (const ZoneReadiness& z : n.zones)
        zones.push_back({{"zone", z.zone},
                         {"free_blocks", z.free_blocks},
                         {"above_low", v(z.above_low)},
                         {"fragmentation_index", idx(z.fragmentation_index)},
                         {"unusable_index", idx(z.unusable_index)}});
      nodes.push_back({{"node", n.node},
                       {"free_blocks", v(n.free_blocks)},
                       {"above_low", v(n.above_low)},
                       {"compaction_bound_pages", v(n.compaction_bound)},
                       {"zones", zones}});
    }
    // An array, since one size can serve several kinds at once, as 2048 kB does when it is both a
    // hugetlb size and the PMD THP size.
    json kinds = json::array();
    if (s.hugetlb) kinds.push_back("hugetlb");
    if (s.thp_pmd) kinds.push_back("thp_pmd");
    if (s.mthp) kinds.push_back("mthp");
    sizes.push_back({{"size_kb", s.size_kb},
                     {"order", s.order},
                     {"kinds", kinds},
                     {"beyond_buddy", s.beyond_buddy},
                     {"nodes", nodes}});
  }
  doc["sizes"] = sizes;
  json zones = json::array();
  for (const Zone& z : zf.zones) {
    json pb = json::object();
    // The object is built in any case but replaced by null below when pagetypeinfo was not read.
    // An empty object would claim that the zone has no pageblocks.
    for (const auto& [t, c] : z.pageblocks) pb[t] = c;
    zones.push_back({{"node", z.node},
                     {"zone", z.name},
                     {"free_pages", v(z.free_pages)},
                     {"min", v(z.min)},
                     {"low", v(z.low)},
                     {"high", v(z.high)},
                     {"managed", v(z.managed)},
                     {"free_blocks_by_order", z.free_blocks},
                     {"pageblocks", zf.pagetypeinfo == Value::State::known ? pb : json(nullptr)}});
  }
  doc["zones"] = zones;
  return doc;
}

void readiness_findings(const Picture& pic, std::vector<Finding>* out) {
  // Comes before the test of r.present because reservations are found by the process scan and do
  // not depend on buddyinfo.
  reservation_findings(pic, out);
  Readiness r = compute_readiness(pic);
  if (!r.present) return;
  const ZoneFiles& zf = pic.zones;
  for (const SizeReadiness& s : r.sizes) {
    if (s.beyond_buddy) continue;
    const std::string blocks = human_size(s.size_kb) + " blocks";
    if (s.hugetlb)
      for (const Pool& p : pic.pools) {
        // Both figures are needed for the headroom, so a pool with either one unknown raises
        // nothing.
        if (p.size_kb != s.size_kb || !p.overcommit.known() || !p.surplus.known()) continue;
        // The surplus pages the pool may still take: overcommit 10 with surplus 4 leaves 6. A node
        // with 2 blocks above the low watermark is then reported, one with 6 is not. Each node is
        // held against the whole headroom, so two short nodes give two findings.
        int64_t headroom = p.overcommit.n - p.surplus.n;
        for (const NodeReadiness& n : s.nodes)
          if (headroom > 0 && n.above_low.known() && n.above_low.n < headroom)
            out->push_back({"pool_cannot_grow",
                            num(s.size_kb) + "kB: node" + num(n.node) + " has " +
                                num(n.above_low.n) + " free " + blocks +
                                "; growing the pool beyond " + num(n.above_low.n) +
                                " pages there needs compaction",
                            "the pool may take " + num(headroom) +
                                " more surplus pages (nr_overcommit_hugepages): past the free "
                                "blocks above the low watermark each page waits for compaction "
                                "or fails; size the persistent pool while memory is free"});
      }
    // One block above the watermark is enough to keep this quiet, and an unknown count is not
    // taken for 0.
    if (s.thp_pmd && thp_on(pic))
      for (const NodeReadiness& n : s.nodes)
        if (n.above_low.known() && n.above_low.n == 0)
          out->push_back({"thp_needs_compaction",
                          "THP " + num(s.size_kb) + "kB: node" + num(n.node) + " has no free " +
                              human_size(s.size_kb) +
                              " block above the low watermark: THP faults there need compaction",
                          "a THP fault takes a free block of the PMD order; without one it "
                          "compacts (defrag) or falls back to small pages; watch "
                          "thp_fault_fallback and compact_stall"});
    // The two findings below are judged at the PMD size alone. Without this line a zone would be
    // reported again for each hugetlb and multi-size THP size.
    if (!s.thp_pmd) continue;
    for (const NodeReadiness& n : s.nodes)
      for (const ZoneReadiness& z : n.zones)
        for (const Zone& pz : zf.zones) {
          // Pairs the computed zone with the zone as read, by node and name. The managed page
          // count has to be positive, because free memory is weighed against it next.
          if (pz.node != n.node || pz.name != z.zone || !pz.managed.known() || pz.managed.n <= 0)
            continue;
          int64_t free = 0;
          for (size_t o = 0; o < pz.free_blocks.size(); o++) free += pz.free_blocks[o] << o;
          // More than 0.900 of the free memory must be unusable, and free memory must exceed a
          // tenth of the zone. With 100000 managed pages, 12000 free at index 950 is reported,
          // while 8000 free is not: so little is a shortage more than fragmentation.
          if (z.unusable_index > 900 && free * 10 > pz.managed.n)
            out->push_back({"fragmented",
                            "node" + num(n.node) + " " + z.zone + ": free memory fragmented (" +
                                index_text(z.unusable_index) + " of it in blocks below " +
                                human_size(s.size_kb) + ")",
                            "there is free memory but not in huge-page blocks: huge pages need "
                            "compaction first; compaction_proactiveness makes kcompactd keep "
                            "blocks ready"});
          // The threshold is in thousandths like the index, and 500 is the kernel's default, used
          // when the setting could not be read.
          int64_t high = zf.extfrag_threshold.known() ? zf.extfrag_threshold.n : 500;
          // Proactiveness must be known to be 0, as an unread setting says nothing about
          // kcompactd. A zone with a free block of the size has index -1000 and does not pass the
          // threshold.
          if (zf.compaction_proactiveness.known() && zf.compaction_proactiveness.n == 0 &&
              z.fragmentation_index > high)
            out->push_back({"proactive_compaction_off",
                            "node" + num(n.node) + " " + z.zone +
                                ": compaction_proactiveness 0 with fragmentation index " +
                                index_text(z.fragmentation_index) + " at " + human_size(s.size_kb),
                            "kcompactd does not compact ahead of demand: huge-page allocations "
                            "compact in the faulting process instead; a proactiveness of 20 "
                            "(the default) keeps blocks ready"});
        }
  }
}

std::string unexplained_reserved_line(const Picture& pic) {
  // Empty means that no scan was made, while a scan that found nothing says "none" below.
  if (!pic.reservations_scanned) return "";
  std::string items;
  for (const auto& [size, pages] : pic.unexplained_reserved_pages)
    items += (items.empty() ? "" : ", ") + num(size) + "kB " + num(pages);
  return "  reserved pages no live process explains: " + (items.empty() ? "none" : items) + "\n";
}

void reservation_findings(const Picture& pic, std::vector<Finding>* out) {
  if (!pic.reservations_scanned) return;
  // reserved_kb maps a page size to kB, so 6144 under 2048 is reported as 3 pages. An entry
  // smaller than one page is passed over, as it would print 0.
  for (const ProcessUsage& p : pic.processes)
    for (const auto& [size, kb] : p.reserved_kb)
      if (kb >= size)
        out->push_back({"reserved_untouched",
                        "pid " + num(p.pid) + " (" + visible(p.name) + ") holds " + num(kb / size) +
                            " reserved " + num(size) + "kB pages it has not touched",
                        "reserved pages count as free but no other mapping can get them; the "
                        "process reserved them at mmap or shmget and may never touch them"});
}
