// find_findings and the size names the texts share.
#include "olvix_stat/report/findings.h"

#include <algorithm>
#include <cstdio>

#include "olvix_stat/report/readiness_report.h"
#include "olvix_stat/read/cgroups.h"
#include "olvix_stat/report/text_report.h"
#include "olvix_stat/report/visible.h"

namespace {

// Turns a reading into a list of findings, each made of a short code, a sentence with the figures
// and an explanation with advice. find_findings runs the pool, THP, readiness and group checks in
// that order, all appending to one list, and then adds one finding for each read error. Rates are
// optional: without them the THP settings, pools and limit counts are still judged, while what
// needs an interval is left out. The helpers for counts and sizes at the end keep the wording the
// same across the texts.
std::string num(int64_t v) { return std::to_string(v); }

// Takes a fraction, not a percentage: 0.253 gives "25.3 %". A caller that holds a percentage must
// divide by 100 first.
std::string percent(double ratio) {
  char b[32];
  snprintf(b, sizeof b, "%.1f %%", ratio * 100);
  return b;
}

void low_available(const Pool& p, const std::string& name, const Value& avail,
                   std::vector<Finding>* out) {
  // Free pages with few available mean that reservations hold them, as with 10 free and 10
  // reserved; no free page means the pool is truly in use. The two need different advice. The
  // caller has made sure that total, free and avail are known.
  if (p.free.n > 0) {
    out->push_back({"low_available",
                    name + ": " + num(avail.n) + " of " + count_text(p.total.n, "page", "pages") +
                        " available while " + num(p.free.n) + (p.free.n == 1 ? " is" : " are") +
                        " free (" + num(p.reserved.n) + " reserved)",
                    "reserved pages count as free but belong to mappings already made: a new "
                    "mapping gets only free - reserved; grow nr_hugepages or find the "
                    "reserving process"});
    return;
  }
  out->push_back(
      {"low_available",
       name + ": 0 of " + count_text(p.total.n, "page", "pages") + " available: all in use",
       "every page of the pool is in use: the next mapping of this size fails, or "
       "takes surplus pages where nr_overcommit_hugepages allows; grow nr_hugepages "
       "or find the processes holding them"});
}

void overcommit(const Pool& p, const std::string& name, std::vector<Finding>* out) {
  const char* why =
      "the pool takes surplus pages from normal memory on demand: the "
      "allocation can fail under fragmentation and the memory is not set "
      "aside; size the persistent pool if the demand is known";
  // An unreadable surplus counts as 0 and so gets the plain wording below. With 3 in use, a limit
  // of 8 and room for 5, the text says "up to 5 more surplus pages"; with some in use and no room
  // it says the limit is reached.
  int64_t surplus = p.surplus.known() ? p.surplus.n : 0, room = surplus_room(p);
  std::string text = name + ": may grow by up to " +
                     count_text(room, "surplus page", "surplus pages") +
                     " (nr_overcommit_hugepages)";
  if (surplus > 0 && room > 0)
    text = name + ": may grow by up to " + num(room) + " more surplus " +
           (room == 1 ? "page" : "pages") + " (nr_overcommit_hugepages " + num(p.overcommit.n) +
           ", " + num(surplus) + " in use)";
  else if (surplus > 0)
    text = name + ": at its overcommit limit (nr_overcommit_hugepages " + num(p.overcommit.n) +
           ", " + count_text(surplus, "surplus page", "surplus pages") + " in use)";
  out->push_back({"overcommit", text, why});
}

void pool_findings(const Picture& pic, std::vector<Finding>* out) {
  for (const Pool& p : pic.pools) {
    std::string name = size_name(p.size_kb) + " pool";
    // The test below asks for less than a tenth: 51 of 512 gives 510 < 512 and is a finding, 52
    // gives 520 and is not. The product is taken in 128 bits, so even a huge count from a file
    // cannot overflow.
    Value avail = pool_available(p);
    // A pool whose every page is in use is as much a finding as one with a few left.
    if (p.total.known() && p.total.n > 0 && p.free.known() && avail.known() &&
        (avail.n == 0 || (__int128)avail.n * 10 < p.total.n))
      low_available(p, name, avail, out);
    if (p.surplus.known() && p.surplus.n > 0)
      out->push_back(
          {"surplus",
           name + ": " + count_text(p.surplus.n, "surplus page", "surplus pages") + " in use",
           "surplus pages come from overcommit beyond the persistent pool and may "
           "fail to allocate next time; raise nr_hugepages if they are needed "
           "steadily"});
    if (p.overcommit.known() && p.overcommit.n > 0) overcommit(p, name, out);
    // Free pages on some nodes only: a process bound to another node cannot get them.
    if (p.nodes.size() > 1 && p.free.known() && p.free.n > 0) {
      std::string with, without;
      for (const NodePool& n : p.nodes) {
        // A node whose count is unknown goes in neither list, so it is not claimed to be without
        // free pages.
        if (!n.free.known()) continue;
        std::string& list = n.free.n > 0 ? with : without;
        list += (list.empty() ? "" : ", ") + num(n.node);
      }
      // Both lists must have entries. With 4 free pages on node 0 and none on node 1, the text
      // names node 0 as having them and node 1 as lacking them.
      if (!with.empty() && !without.empty())
        out->push_back(
            {"free_on_some_nodes",
             name + ": free pages only on node " + with + " (none on node " + without + ")",
             "a process bound to a node without free pages (numactl, cpusets, "
             "mbind) cannot map huge pages there; spread the pool with the "
             "per-node nr_hugepages files"});
    }
    // Pages in use or reserved without a mount of their size are mapped through MAP_HUGETLB
    // or SHM_HUGETLB, which need none: only an unused pool tells of a missing mount.
    Value used = pool_used(p);
    // Unknown counts make this false: a pool that may be in use gets no advice about a mount.
    bool unused = used.known() && used.n == 0 && p.reserved.known() && p.reserved.n == 0;
    // mounts_ok matters because a mount list that could not be read would look like one without
    // any mount.
    if (p.total.known() && p.total.n > 0 && unused && pic.mounts_ok) {
      bool mounted = false;
      for (const HugetlbMount& m : pic.mounts) mounted |= m.size_kb == p.size_kb;
      if (!mounted)
        out->push_back({"no_mount",
                        name + ": " + count_text(p.total.n, "page", "pages") +
                            " but no hugetlbfs mount of "
                            "that size",
                        "files on hugetlbfs (used by many databases and DPDK) need a mount "
                        "with pagesize=" +
                            human_size(p.size_kb) +
                            "; MAP_HUGETLB and SHM_HUGETLB users need none"});
    }
  }
}

void thp_findings(const Picture& pic, const Rates* rates, std::vector<Finding>* out) {
  if (pic.thp.enabled.known() && pic.thp.enabled.text == "always" && pic.thp.defrag.known() &&
      pic.thp.defrag.text == "always")
    out->push_back({"thp_defrag_always",
                    "THP enabled always with defrag always: page faults may stall in direct "
                    "compaction",
                    "every fault in any process may compact memory synchronously before it "
                    "falls back; defrag madvise or defer keeps the stalls to regions that asked "
                    "for them (watch compact_stall)"});
  // The finding above rests on settings alone and is given for a single reading; everything from
  // here on needs an interval.
  if (!rates) return;
  char secs[32];
  snprintf(secs, sizeof secs, "%.1f s", rates->seconds);
  // Faults are where a fallback costs a process its huge page; collapses and shmem
  // allocations have their ratios in the report without a finding. A ratio of a few faults
  // says nothing yet.
  auto fault = rates->fallback_ratio.find("fault");
  // The order of the tests matters: the entry must exist and hold a value before it is
  // dereferenced.
  bool fault_found = fault != rates->fallback_ratio.end() && fault->second &&
                     *fault->second > kFallbackFindingRatio &&
                     enough_events(*rates, events_of(*rates, "fault"));
  if (fault_found)
    out->push_back(
        {"fallback",
         "THP page faults: " + percent(*fault->second) + " fell back to small pages over " + secs,
         "the kernel could not get a huge page at fault time (thp_fault_fallback): "
         "memory is fragmented or the cgroup limit was hit; look at compact_* and "
         "the free memory of each node"});
  // The PMD size's own counters count the same faults as thp_fault_*: told once.
  int64_t pmd_kb = pic.thp.hpage_pmd_size.known() ? pic.thp.hpage_pmd_size.n / 1024 : 0;
  for (const auto& [kb, ratio] : rates->size_fallback_ratio)
    if (ratio && *ratio > kFallbackFindingRatio &&
        enough_events(*rates, size_events_of(*rates, kb)) && !(fault_found && kb == pmd_kb))
      out->push_back({"fallback",
                      "THP " + size_name(kb) + " anonymous faults: " + percent(*ratio) +
                          " fell back over " + secs,
                      "faults of this multi-size THP size got smaller pages (anon_fault_"
                      "fallback): memory of that order is fragmented"});
}

// Takes bytes, unlike the size helpers below, which take kB: 1048576 gives "1.0".
std::string mib_of(int64_t bytes) {
  char b[32];
  snprintf(b, sizeof b, "%.1f", (double)bytes / 1048576.0);
  return b;
}

// The limit hits to tell of: v2's events.local (the group's own limit; events also counts its
// children's), v1's failcnt; with rates, v2's only when they rose over the interval.
void group_findings(const Picture& pic, const Rates* rates, std::vector<Finding>* out) {
  char secs[32] = "";
  if (rates) snprintf(secs, sizeof secs, "%.1f s", rates->seconds);
  for (const Cgroup& c : pic.groups.list) {
    std::string who = "group " + visible(c.name) + ": ";
    // Stays null without rates or when the rates have no entry for this group; a v2 limit hit is
    // then told from its total count alone.
    const GroupRate* gr = nullptr;
    if (rates)
      if (auto it = rates->groups.find(c.name); it != rates->groups.end()) gr = &it->second;
    for (const GroupHugetlb& h : c.hugetlb) {
      std::string size = cgroup_size_name(h.size_kb) + " hugetlb";
      // Already a percentage, so it is divided by 100 for percent().
      double pct = group_limit_percent(h);
      if (pct > kGroupLimitNearPercent)
        out->push_back({"group_limit_near",
                        who + size + " at " + percent(pct / 100) + " of its limit (" +
                            mib_of(h.usage.n) + " of " + mib_of(h.limit.n) + " MiB)",
                        "a hugetlb fault beyond the group's limit is refused: the process gets "
                        "SIGBUS (or its mmap fails with a reservation limit); raise hugetlb." +
                            cgroup_size_name(h.size_kb) + ".max or find what grows"});
      bool v2 = h.max_usage.absent();  // v1 keeps a high-water mark
      // The group's own count is preferred, so that a child's refusals are not blamed on the
      // parent; the wider count serves when the own one is not known.
      const Value& own = h.hits_local.known() ? h.hits_local : h.hits;
      if (!own.known() || own.n <= 0) continue;
      std::string text = who + size + " allocations refused by its limit " + num(own.n) +
                         (own.n == 1 ? " time" : " times");
      if (v2 && gr) {
        // The same choice as for own above, so that the total and its rise come from the same
        // counter.
        const auto& m = h.hits_local.known() ? gr->local_hits : gr->hits;
        auto it = m.find(h.size_kb);
        // Old hits are dropped: a total of 40 with no rise gives no finding, while a rise of 3
        // over ten seconds adds "(3 over 10.0 s)" to the total.
        if (it == m.end() || it->second <= 0) continue;
        text += " (" + num(it->second) + " over " + secs + ")";
      }
      out->push_back({"group_limit_hit", text,
                      "the kernel refused huge pages the group's processes asked for: a fault "
                      "beyond the limit kills with SIGBUS, a mapping beyond the reservation "
                      "limit fails; raise the group's hugetlb limit or its pool share"});
    }
  }
  // What follows uses a system-wide counter, which does not say whose limit was hit; the groups
  // that fault most are named as a hint.
  if (!rates) return;
  auto it = rates->per_second.find("thp_fault_fallback_charge");
  if (it == rates->per_second.end() || it->second <= 0) return;
  // The rates are stored negated, so that a plain ascending sort puts the highest first and orders
  // equal rates by name: 5 and 1.5 sort as -5 and -1.5.
  std::vector<std::pair<double, std::string>> faulting;
  for (const auto& [name, gr] : rates->groups)
    if (gr.thp_faults_per_second && *gr.thp_faults_per_second > 0)
      faulting.push_back({-*gr.thp_faults_per_second, name});
  std::sort(faulting.begin(), faulting.end());
  // Turns the rate back into a count, with 0.5 added to round: 0.33 per second over 10 s is 3.3,
  // shown as 3.
  std::string text = "THP faults fell back to small pages " +
                     num((int64_t)(it->second * rates->seconds + 0.5)) + " times over " + secs +
                     " because a memory cgroup's limit was reached (thp_fault_fallback_charge)";
  if (!faulting.empty()) {
    text += "; most THP faults: ";
    // At most three groups are named, to keep the sentence short; the minus sign below undoes the
    // negation made for sorting.
    for (size_t i = 0; i < faulting.size() && i < 3; i++) {
      char b[48];
      snprintf(b, sizeof b, " (%.2f/s)", -faulting[i].first);
      text += (i ? ", " : "") + visible(faulting[i].second) + b;
    }
  }
  out->push_back({"thp_charge_fallback", text,
                  "a huge page could not be charged to the faulting group's memory limit, so "
                  "the fault got small pages; the group's memory.max (or memory.high) is close "
                  "to its use: raise it or expect fewer huge pages there"});
}

}  // namespace

std::string count_text(int64_t n, const char* one, const char* many) {
  return num(n) + " " + (n == 1 ? one : many);
}

std::string human_size(int64_t kb) {
  // A larger unit is used only when it divides evenly, so no size is rounded: 2048 gives "2 MiB",
  // but 1536 stays "1536 KiB".
  if (kb >= 1048576 && kb % 1048576 == 0) return num(kb / 1048576) + " GiB";
  if (kb >= 1024 && kb % 1024 == 0) return num(kb / 1024) + " MiB";
  return num(kb) + " KiB";
}

// The first part is the kernel's own spelling and the second is for people: 2048 gives "2048kB (2
// MiB)".
std::string size_name(int64_t kb) { return num(kb) + "kB (" + human_size(kb) + ")"; }

std::vector<Finding> find_findings(const Picture& pic, const Rates* rates) {
  std::vector<Finding> out;
  pool_findings(pic, &out);
  thp_findings(pic, rates, &out);
  readiness_findings(pic, &out);
  group_findings(pic, rates, &out);
  // The kind of error is told by the start of its text: 13 is the length of "inconsistent:".
  // Rewording that prefix where the errors are made would turn these findings into "unreadable"
  // ones.
  for (const ReadError& e : pic.errors)
    if (e.what.compare(0, 13, "inconsistent:") == 0)
      out.push_back({"inconsistent", e.path + ": " + e.what,
                     "the kernel's counters contradict each other (a tree edited by hand, or "
                     "values changing while they were read): the figures derived from them are "
                     "left out, never shown negative"});
    else
      out.push_back({"unreadable", e.path + ": unreadable (" + e.what + ")",
                     "a value that cannot be read is left out, never guessed; check the "
                     "permissions (run as root for every process) and the file's content"});
  return out;
}
