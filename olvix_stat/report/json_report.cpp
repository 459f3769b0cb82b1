// picture_json: the JSON form of a reading. Kernel names are kept as keys (meminfo, vmstat,
// stats files), so that a reader finds a counter under the name the kernel gives it.
#include "olvix_stat/report/json_report.h"

#include <cmath>

#include "olvix_stat/report/text_report.h"

using json = nlohmann::ordered_json;

namespace {

json value_json(const Value& v) { return v.known() ? json(v.n) : json(nullptr); }
json word_json(const Word& w) { return w.known() ? json(w.text) : json(nullptr); }
json ratio_json(const std::optional<double>& r) { return r ? json(*r) : json(nullptr); }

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

}  // namespace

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
    // Repeated readings keep figures between a process's walks: how old they are.
    if (pic.repeated_scan) one["age_s"] = std::round(p.age_s * 1000) / 1000;
    procs.push_back(one);
  }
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
  json mounts = json::array();
  for (const HugetlbMount& m : pic.mounts)
    mounts.push_back({{"path", m.path}, {"size_kb", m.size_kb ? json(m.size_kb) : json(nullptr)}});
  doc["hugetlbfs_mounts"] = pic.mounts_ok ? mounts : json(nullptr);
  json errors = json::array();
  for (const ReadError& e : pic.errors) errors.push_back({{"path", e.path}, {"error", e.what}});
  doc["errors"] = errors;
  json f = json::array();
  for (const Finding& x : findings) f.push_back({{"id", x.id}, {"text", x.text}});
  doc["findings"] = f;
  return doc;
}

std::string json_line(const json& doc) {
  return doc.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}
