// picture_json: the JSON form of a reading. Kernel names are kept as keys (meminfo, vmstat,
// stats files), so that a reader finds a counter under the name the kernel gives it.
#include "olvix_stat/report/json_report.h"

#include <cmath>

#include "olvix_stat/report/readiness_report.h"
#include "olvix_stat/report/text_report.h"

using json = nlohmann::ordered_json;

namespace {

// Only a known value becomes a number. Absent and unreadable both become null, so a reader can
// tell a counted 0 from data that was not there, but not the two unknown states from each other.
json value_json(const Value& v) { return v.known() ? json(v.n) : json(nullptr); }
json word_json(const Word& w) { return w.known() ? json(w.text) : json(nullptr); }
// An empty ratio is null and not 0, because 0 would say that allocations took place and none of
// them fell back.
json ratio_json(const std::optional<double>& r) { return r ? json(*r) : json(nullptr); }

// Keys come out in the map's sorted order, since ordered_json keeps the order of insertion. An
// empty map gives {}, so callers that want null for a source that was not read must test its flag
// themselves, as is done with vmstat_ok and meminfo_ok.
json values_json(const std::map<std::string, Value>& m) {
  json o = json::object();
  for (const auto& [k, v] : m) o[k] = value_json(v);
  return o;
}

json pools_json(const Picture& pic) {
  json a = json::array();
  for (const Pool& p : pic.pools) {
    json nodes = json::array();
    for (const NodePool& n : p.nodes)
      nodes.push_back({{"node", n.node},
                       {"total", value_json(n.total)},
                       {"free", value_json(n.free)},
                       {"surplus", value_json(n.surplus)}});
    // nlohmann-json makes an object of a braced list only when each element is a pair that starts
    // with a string. One entry of another shape would turn the whole row into an array.
    a.push_back({{"size_kb", p.size_kb},
                 {"total", value_json(p.total)},
                 {"free", value_json(p.free)},
                 {"reserved", value_json(p.reserved)},
                 {"surplus", value_json(p.surplus)},
                 {"overcommit", value_json(p.overcommit)},
                 {"used", value_json(pool_used(p))},
                 {"available", value_json(pool_available(p))},
                 {"available_with_surplus", value_json(pool_available_with_surplus(p))},
                 {"nodes", nodes}});
  }
  return a;
}

// Without an interval (rates null) the settings, usage and raw counters are still given; "rates"
// and each size's ratio and events are null.
json thp_json(const Picture& pic, const Rates* rates) {
  json settings = nullptr;
  if (pic.thp.present)
    settings = {{"enabled", word_json(pic.thp.enabled)},
                {"defrag", word_json(pic.thp.defrag)},
                {"shmem_enabled", word_json(pic.thp.shmem_enabled)},
                {"use_zero_page", value_json(pic.thp.use_zero_page)},
                {"hpage_pmd_size", value_json(pic.thp.hpage_pmd_size)},
                {"khugepaged", values_json(pic.thp.khugepaged)}};
  json usage = {{"anon", value_json(meminfo_value(pic, "AnonHugePages"))},
                {"shmem", value_json(meminfo_value(pic, "ShmemHugePages"))},
                {"file", value_json(meminfo_value(pic, "FileHugePages"))},
                {"shmem_pmd_mapped", value_json(meminfo_value(pic, "ShmemPmdMapped"))},
                {"file_pmd_mapped", value_json(meminfo_value(pic, "FilePmdMapped"))}};
  json rj = nullptr;
  if (rates) {
    // The optional ratios are converted one by one, while the plain maps below convert directly.
    // min_faults goes along so that a reader can see which ratios carry weight: with a minimum of
    // 100, a ratio of 0.5 over 10 events is shown but fires nothing.
    json ratios = json::object();
    for (const auto& [k, v] : rates->fallback_ratio) ratios[k] = ratio_json(v);
    rj = {{"seconds", rates->seconds},
          {"per_second", rates->per_second},
          {"fallback_ratio", ratios},
          {"fallback_events", rates->fallback_events},
          {"min_faults", rates->min_faults}};
  }
  json sizes = json::array();
  for (const ThpSize& z : pic.thp_sizes) {
    // Three cases can be told apart. Both null: no interval, or compute_rates made no entry for
    // this size. Ratio null with events 0: the size was compared, but a counter was unusable or
    // nothing happened. Both set: a real ratio.
    json ratio = nullptr, events = nullptr;
    if (rates)
      if (auto it = rates->size_fallback_ratio.find(z.size_kb);
          it != rates->size_fallback_ratio.end()) {
        ratio = ratio_json(it->second);
        events = size_events_of(*rates, z.size_kb);
      }
    sizes.push_back({{"size_kb", z.size_kb},
                     {"enabled", word_json(z.enabled)},
                     {"stats", values_json(z.stats)},
                     {"fallback_ratio", ratio},
                     {"fallback_events", events}});
  }
  return {{"settings", settings},
          {"usage_kb", usage},
          {"counters", pic.vmstat_ok ? values_json(pic.vmstat) : json(nullptr)},
          {"rates", rj},
          {"sizes", sizes}};
}

// The flag wins over the value, so a limit field holds a number, the string "max" for no limit, or
// null for a limit that is not known. Consumers have to accept all three.
json limit_json(const Value& v, bool unlimited) { return unlimited ? json("max") : value_json(v); }

json groups_json(const Picture& pic, const Rates* rates) {
  const CgroupGroups& g = pic.groups;
  // null says the groups were not walked; a walk that listed none still gives an object with an
  // empty "list".
  if (!g.walked) return nullptr;
  json hs = json::array();
  for (const CgroupHierarchy& h : g.hierarchies) {
    json c = json::array();
    if (h.memory) c.push_back("memory");
    if (h.hugetlb) c.push_back("hugetlb");
    hs.push_back({{"path", h.path}, {"version", h.version}, {"controllers", c}});
  }
  json list = json::array();
  for (const Cgroup& c : g.list) {
    // gr stays null without an interval or when the group is not in both readings. The name is the
    // key here because group_rates stores its results under it.
    const GroupRate* gr = nullptr;
    if (rates)
      if (auto it = rates->groups.find(c.name); it != rates->groups.end()) gr = &it->second;
    json sizes = json::array();
    for (const GroupHugetlb& h : c.hugetlb) {
      json numa = json::object();
      // JSON object keys must be strings, hence the conversion of the node number.
      for (const auto& [node, v] : h.numa) numa[std::to_string(node)] = value_json(v);
      // This is the change between the readings, next to the running total in "limit_hits". Hits
      // of 5 and then 9 give 4, and 9 and 9 give 0; 9 and then 2 leave no entry in gr->hits and so
      // give null.
      json interval = nullptr;
      if (gr)
        if (auto it = gr->hits.find(h.size_kb); it != gr->hits.end()) interval = it->second;
      sizes.push_back({{"size_kb", h.size_kb},
                       {"usage_bytes", value_json(h.usage)},
                       {"reserved_bytes", value_json(h.reserved)},
                       {"limit_bytes", limit_json(h.limit, h.unlimited)},
                       {"reserved_limit_bytes", limit_json(h.reserved_limit, h.reserved_unlimited)},
                       {"max_usage_bytes", value_json(h.max_usage)},
                       {"limit_hits", value_json(h.hits)},
                       {"limit_hits_local", value_json(h.hits_local)},
                       {"reserved_limit_hits", value_json(h.reserved_hits)},
                       {"limit_hits_interval", interval},
                       {"numa_bytes", numa}});
    }
    json faults = nullptr;
    if (gr && gr->thp_faults_per_second) faults = *gr->thp_faults_per_second;
    list.push_back({{"name", c.name},
                    {"huge_bytes", c.huge_bytes},
                    {"hugetlb", sizes},
                    {"thp",
                     {{"anon_bytes", value_json(c.anon_thp)},
                      {"file_bytes", value_json(c.file_thp)},
                      {"shmem_bytes", value_json(c.shmem_thp)},
                      {"rss_huge_bytes", value_json(c.rss_huge)},
                      {"total_rss_huge_bytes", value_json(c.total_rss_huge)},
                      {"fault_alloc", value_json(c.thp_fault_alloc)},
                      {"collapse_alloc", value_json(c.thp_collapse_alloc)},
                      {"faults_per_second", faults}}}});
  }
  return {{"hierarchies", hs},
          {"seen", g.seen},
          {"vanished", g.vanished},
          {"depth_limited", g.depth_limited},
          {"count_limited", g.count_limited},
          {"list", list}};
}

}  // namespace

// Keys appear in the order they are assigned, so moving a block changes the output. Most sections
// are always present and turn null when their source was not read; "readiness",
// "unexplained_reserved_pages" and, per process, "reserved_kb" and "age_s" are left out instead.
json picture_json(const Picture& pic, const Rates* rates, const std::vector<Finding>& findings) {
  json doc = json::object();
  doc["schema"] = kJsonSchema;
  doc["root"] = pic.root;
  doc["time"] = iso_time(pic.time_unix);
  doc["captured"] = pic.captured;
  doc["kernel"] = pic.kernel.empty() ? json(nullptr) : json(pic.kernel);
  json meminfo = nullptr;
  if (pic.meminfo_ok) meminfo = values_json(pic.meminfo);
  doc["meminfo"] = meminfo;
  doc["pools"] = pools_json(pic);
  doc["thp"] = thp_json(pic, rates);
  json procs = json::array();
  for (const ProcessUsage& p : pic.processes) {
    json one = {
        {"pid", p.pid}, {"name", p.name}, {"hugetlb_kb", p.hugetlb_kb}, {"thp_kb", p.thp_kb}};
    // The key exists only after a reservation scan, so an empty object means that the scan found
    // nothing for this process, not that it was not done.
    if (pic.reservations_scanned) {
      json r = json::object();
      for (const auto& [size, kb] : p.reserved_kb) r[std::to_string(size)] = kb;
      one["reserved_kb"] = r;
    }
    // Repeated readings keep figures between a process's walks: how old they are.
    if (pic.repeated_scan) one["age_s"] = std::round(p.age_s * 1000) / 1000;
    procs.push_back(one);
  }
  // The array is built either way and the flag decides whether it is shown: null for no scan, []
  // for a scan that listed no process.
  doc["processes"] = pic.processes_scanned ? procs : json(nullptr);
  doc["unreadable_processes"] =
      pic.processes_scanned ? json(pic.unreadable_processes) : json(nullptr);
  json unread = json::array();
  for (const UnreadProcess& u : pic.unread_processes)
    unread.push_back({{"pid", u.pid},
                      {"name", u.name.empty() ? json(nullptr) : json(u.name)},
                      {"exited", u.exited},
                      {"file", u.file},
                      {"error", u.error.empty() ? json(nullptr) : json(u.error)}});
  doc["unread_processes"] = pic.processes_scanned ? unread : json(nullptr);
  // A mount with size_kb 0 gets null, so 0 is never shown as a page size.
  json mounts = json::array();
  for (const HugetlbMount& m : pic.mounts)
    mounts.push_back({{"path", m.path}, {"size_kb", m.size_kb ? json(m.size_kb) : json(nullptr)}});
  doc["hugetlbfs_mounts"] = pic.mounts_ok ? mounts : json(nullptr);
  // Only an absent buddyinfo drops the key. With an unreadable one the key stays, and its content
  // is left to readiness_json.
  if (pic.zones.buddyinfo != Value::State::absent) doc["readiness"] = readiness_json(pic);
  // This depends on the same flag as "reserved_kb" of the processes, but the unit differs: pages
  // here, kB there.
  if (pic.reservations_scanned) {
    json u = json::object();
    for (const auto& [size, pages] : pic.unexplained_reserved_pages)
      u[std::to_string(size)] = pages;
    doc["unexplained_reserved_pages"] = u;
  }
  doc["groups"] = groups_json(pic, rates);
  json errors = json::array();
  for (const ReadError& e : pic.errors) errors.push_back({{"path", e.path}, {"error", e.what}});
  doc["errors"] = errors;
  // The why text is not written; it belongs to --explain.
  json f = json::array();
  for (const Finding& x : findings) f.push_back({{"id", x.id}, {"text", x.text}});
  doc["findings"] = f;
  return doc;
}

std::string json_line(const json& doc) {
  // Indent -1 puts everything on one line, and newlines inside strings are escaped, so the only
  // raw newline is the one that ends the document. With the default error handler dump would throw
  // on invalid UTF-8, and one odd process name would cost the whole document.
  return doc.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}
