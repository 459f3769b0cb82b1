// compute_readiness and the kernel's fragmentation indexes, from the zones of a picture.
#include "olvix_stat/report/readiness.h"

#include <unistd.h>

#include <map>

namespace {

// free_blocks_total counts blocks of whatever size, while free_blocks_suitable counts how many
// blocks of the wanted order the large enough ones can be split into.
struct Contig {
  int64_t free_pages = 0, free_blocks_total = 0, free_blocks_suitable = 0;
};

// fill_contig_page_info of mm/vmstat.c
Contig contig_info(const std::vector<int64_t>& free_blocks, int order) {
  Contig c;
  // The index is the order of the blocks. {4, 3, 2} at order 1 gives 9 blocks, 4 + 6 + 8 = 18
  // pages and 3 + 4 = 7 suitable blocks.
  for (size_t o = 0; o < free_blocks.size(); o++) {
    int64_t blocks = free_blocks[o];
    c.free_blocks_total += blocks;
    c.free_pages += blocks << o;
    if ((int)o >= order) c.free_blocks_suitable += blocks << (o - order);
  }
  return c;
}

// Gives -1 for a size that is not a power of two times the page size. 2048 kB with 4 kB pages is
// 512 pages, so order 9.
int order_of(int64_t size_kb, int64_t page_kb) {
  if (page_kb <= 0 || size_kb % page_kb) return -1;
  int64_t pages = size_kb / page_kb;
  if (pages & (pages - 1)) return -1;
  int o = 0;
  while ((int64_t(1) << o) < pages) o++;
  return o;
}

}  // namespace

// In thousandths: -1000 means that a suitable block is free, and values near 1000 that free memory
// is there but in pieces. 600 single pages at order 9 give 1000 - (1000 + 1171) / 600 = 997. The
// zero test also guards the division.
int64_t fragmentation_index(const std::vector<int64_t>& free_blocks, int order) {
  Contig c = contig_info(free_blocks, order);
  if (c.free_blocks_total == 0) return 0;
  if (c.free_blocks_suitable) return -1000;
  int64_t requested = int64_t(1) << order;
  return 1000 - (1000 + c.free_pages * 1000 / requested) / c.free_blocks_total;
}

// The share, in thousandths, of free pages in blocks below the order. {4, 3, 2} at order 1 gives
// (18 - 14) * 1000 / 18 = 222.
int64_t unusable_index(const std::vector<int64_t>& free_blocks, int order) {
  Contig c = contig_info(free_blocks, order);
  if (c.free_pages == 0) return 0;
  return (c.free_pages - (c.free_blocks_suitable << order)) * 1000 / c.free_pages;
}

int64_t blocks_of_order(const std::vector<int64_t>& free_blocks, int order) {
  return contig_info(free_blocks, order).free_blocks_suitable;
}

std::string size_kinds(const SizeReadiness& s) {
  std::string out;
  auto add = [&](bool on, const char* w) {
    if (on) out += (out.empty() ? "" : "+") + std::string(w);
  };
  add(s.hugetlb, "hugetlb");
  add(s.thp_pmd, "THP");
  add(s.mthp, "mTHP");
  return out;
}

Readiness compute_readiness(const Picture& pic, int64_t page_kb) {
  Readiness r;
  const ZoneFiles& zf = pic.zones;
  // Without usable zones the default Readiness is returned, with present not set to true.
  if (zf.buddyinfo != Value::State::known || zf.zones.empty()) return r;
  r.present = true;
  // The fallback is the page size of the running machine, so a picture from a machine with another
  // page size needs page_kb passed in.
  r.page_kb = page_kb > 0 ? page_kb : sysconf(_SC_PAGESIZE) / 1024;
  for (const Zone& z : zf.zones)
    if (!z.free_blocks.empty()) r.max_order = (int)z.free_blocks.size() - 1;

  // Keyed by size, so a size that is both a pool and a THP size becomes one entry with several
  // flags, and the result is sorted by size.
  std::map<int64_t, SizeReadiness> sizes;
  for (const Pool& p : pic.pools) sizes[p.size_kb].hugetlb = true;
  if (pic.thp.hpage_pmd_size.known() && pic.thp.hpage_pmd_size.n >= 1024)
    sizes[pic.thp.hpage_pmd_size.n / 1024].thp_pmd = true;
  for (const ThpSize& t : pic.thp_sizes) {
    // mTHP sizes too large for the buddy allocator are left out here, but pools are not: a 1 GiB
    // pool with 4 kB pages has order 18 and is kept as beyond_buddy.
    int o = order_of(t.size_kb, r.page_kb);
    if (o >= 0 && o <= r.max_order) sizes[t.size_kb].mthp = true;
  }
  const bool types = zf.pagetypeinfo == Value::State::known && zf.pageblock_order.known();
  for (auto& [kb, s] : sizes) {
    s.size_kb = kb;
    s.order = order_of(kb, r.page_kb);
    if (s.order < 0) continue;  // not a power of two of the page size: not the buddy's
    s.beyond_buddy = s.order > r.max_order;
    std::map<int, NodeReadiness> nodes;
    std::map<int, int64_t> bound_pages;
    for (const Zone& z : zf.zones) {
      if (z.free_blocks.empty()) continue;
      NodeReadiness& n = nodes[z.node];
      n.node = z.node;
      Contig c = contig_info(z.free_blocks, s.order);
      n.free_pages += c.free_pages;
      // Must come after free_pages is added up, as the bound for such sizes is made from that sum
      // alone.
      if (s.beyond_buddy) continue;
      ZoneReadiness zr;
      zr.zone = z.name;
      zr.free_blocks = c.free_blocks_suitable;
      zr.fragmentation_index = fragmentation_index(z.free_blocks, s.order);
      zr.unusable_index = unusable_index(z.free_blocks, s.order);
      if (z.low.known()) {
        int64_t free = z.free_pages.known() ? z.free_pages.n : c.free_pages;
        // With 10000 pages free, a low mark of 4000 and order 9, 6000 >> 9 = 11 blocks are spare.
        // The cap below lowers that to the blocks that really exist.
        int64_t spare = free > z.low.n ? (free - z.low.n) >> s.order : 0;
        zr.above_low = Value::known_as(std::min(spare, zr.free_blocks));
      } else {
        zr.above_low = Value{
            z.low.state == Value::State::absent ? Value::State::absent : Value::State::unreadable,
            0};
      }
      if (types) {
        // Free pages outside the movable free lists stay free; every page of a movable (or
        // CMA) pageblock might be moved away. The capped counts only lower the free movable
        // pages subtracted, so the bound stays an upper one.
        int64_t movable_free = 0, movable_blocks = 0;
        for (size_t o = 0; o < z.movable_free.size(); o++) movable_free += z.movable_free[o] << o;
        for (const auto& [type, count] : z.pageblocks)
          if (type == "Movable" || type == "CMA") movable_blocks += count;
        // Free movable pages are taken out first because they lie in pageblocks that are then
        // counted whole. 5000 free, 3000 of them movable, and 4 movable blocks of order 9 give
        // 2000 + 2048 = 4048 pages.
        int64_t pages = c.free_pages - std::min(movable_free, c.free_pages) +
                        (movable_blocks << zf.pageblock_order.n);
        // Pages are summed over the node's zones and shifted only later, so remainders count
        // together: 300 + 300 pages at order 9 make one block, not none.
        bound_pages[z.node] += pages;
      }
      n.zones.push_back(zr);
    }
    for (auto& [node, n] : nodes) {
      if (s.beyond_buddy) {
        n.compaction_bound = Value::known_as(n.free_pages >> s.order);
      } else {
        int64_t fb = 0, al = 0;
        bool al_known = true;
        Value::State al_state = Value::State::known;
        for (const ZoneReadiness& zr : n.zones) {
          fb += zr.free_blocks;
          al += zr.above_low.n;
          // One zone without a known figure makes the node's sum unknown, since a partial sum
          // would look like a complete one.
          if (!zr.above_low.known()) {
            al_known = false;
            al_state = zr.above_low.state;
          }
        }
        n.free_blocks = Value::known_as(fb);
        n.above_low = al_known ? Value::known_as(al) : Value{al_state, 0};
        n.compaction_bound =
            types ? Value::known_as(bound_pages[node] >> s.order)
                  : Value{zf.pagetypeinfo == Value::State::absent ? Value::State::absent
                                                                  : Value::State::unreadable,
                          0};
      }
      s.nodes.push_back(n);
    }
    r.sizes.push_back(s);
  }
  return r;
}
