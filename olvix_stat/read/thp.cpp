// The reader of THP's settings and multi-size folders: the sizes take their places by size
// before their files are read in listing order.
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
  for (const auto& f : kThpWords) read_word(src, base + f.name, &(pic->thp.*f.field));
  read_number(src, base + "hpage_pmd_size", &pic->thp.hpage_pmd_size);  // the process scan needs it
  if (!metrics_only) {
    read_number(src, base + "use_zero_page", &pic->thp.use_zero_page);
    std::vector<std::string> unused;
    list_folder(src, base + "khugepaged", &unused);  // so that a capture holds the folder
    for (const char* k : kKhugepagedFiles)
      read_number(src, base + "khugepaged/" + k, &pic->thp.khugepaged[k]);
  }

  std::vector<std::string> names;
  list_folder(src, kThp, &names);
  // The sizes take their places (by size) before their files are read in listing order, so
  // that each field keeps the place its file is bound to.
  std::vector<std::pair<int64_t, const std::string*>> sizes;
  for (const std::string& n : names)
    if (int64_t kb = parse_size_folder(n); kb >= 0) sizes.push_back({kb, &n});
  std::vector<size_t> place(sizes.size());
  for (size_t i = 0; i < sizes.size(); i++) place[i] = i;
  std::stable_sort(place.begin(), place.end(),
                   [&](size_t a, size_t b) { return sizes[a].first < sizes[b].first; });
  pic->thp_sizes.resize(sizes.size());
  std::vector<ThpSize*> of(sizes.size());
  for (size_t i = 0; i < place.size(); i++) {
    of[place[i]] = &pic->thp_sizes[i];
    pic->thp_sizes[i].size_kb = sizes[place[i]].first;
  }
  for (size_t i = 0; i < sizes.size(); i++) {
    ThpSize& ts = *of[i];
    const std::string& n = *sizes[i].second;
    read_word(src, base + n + "/enabled", &ts.enabled);
    std::vector<std::string> stats;
    list_folder(src, base + n + "/stats", &stats);
    std::string rel = base + n + "/stats/";
    const size_t dir_size = rel.size();
    // the listing is sorted: each counter goes at the map's end
    for (std::string& st : stats) {
      if (metrics_only && is_mthp_gauge(st) && st != "nr_anon") continue;
      rel.resize(dir_size);
      rel += st;
      auto it = ts.stats.emplace_hint(ts.stats.end(), std::move(st), Value{});
      read_number(src, rel, &it->second);
    }
  }
}
