// The reader of THP's settings and multi-size folders.
#include "olvix_stat/read/thp.h"

#include <algorithm>

const char kThp[] = "sys/kernel/mm/transparent_hugepage";
const FileField<ThpSettings, Word> kThpWords[3] = {{"enabled", &ThpSettings::enabled},
                                                   {"defrag", &ThpSettings::defrag},
                                                   {"shmem_enabled", &ThpSettings::shmem_enabled}};

void read_thp(Source& src, bool metrics_only, Picture* pic) {
  const std::string base = std::string(kThp) + "/";
  pic->thp.present = path_exists(src, kThp);
  for (const char* k : kKhugepagedFiles) pic->thp.khugepaged[k] = Value{};
  if (!pic->thp.present) return;
  for (const auto& f : kThpWords) pic->thp.*f.field = read_word(src, base + f.name);
  pic->thp.hpage_pmd_size = read_number(src, base + "hpage_pmd_size");  // the process scan needs it
  if (!metrics_only) {
    pic->thp.use_zero_page = read_number(src, base + "use_zero_page");
    std::vector<std::string> unused;
    list_folder(src, base + "khugepaged", &unused);  // so that a capture holds the folder
    for (const char* k : kKhugepagedFiles)
      pic->thp.khugepaged[k] = read_number(src, base + "khugepaged/" + k);
  }

  std::vector<std::string> names;
  list_folder(src, kThp, &names);
  for (const std::string& n : names) {
    int64_t kb = parse_size_folder(n);
    if (kb < 0) continue;
    ThpSize ts;
    ts.size_kb = kb;
    ts.enabled = read_word(src, base + n + "/enabled");
    std::vector<std::string> stats;
    list_folder(src, base + n + "/stats", &stats);
    std::string rel = base + n + "/stats/";
    const size_t dir_size = rel.size();
    // the listing is sorted: each counter goes at the map's end
    for (std::string& st : stats) {
      if (metrics_only && is_mthp_gauge(st) && st != "nr_anon") continue;
      rel.resize(dir_size);
      rel += st;
      ts.stats.emplace_hint(ts.stats.end(), std::move(st), read_number(src, rel));
    }
    pic->thp_sizes.push_back(std::move(ts));
  }
  std::sort(pic->thp_sizes.begin(), pic->thp_sizes.end(),
            [](const ThpSize& a, const ThpSize& b) { return a.size_kb < b.size_kb; });
}
