// The text report. Tables size their columns to what they hold; a table that would pass the
// column limit (many "unreadable" cells) is written one row per line as "name value" pairs.
#include "olvix_stat/report/text_report.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

namespace {

struct Table {
  std::vector<std::string> head;
  std::vector<std::vector<std::string>> rows;
  size_t left = 1;  // the first `left` columns are words, aligned left; the rest numbers
};

std::string pad_left(const std::string& s, size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}
std::string pad_right(const std::string& s, size_t w) {
  return s.size() >= w ? s : s + std::string(w - s.size(), ' ');
}

// "words, words, ..." wrapped at the column limit, each line indented.
std::string wrap_list(const std::string& lead, const std::vector<std::string>& items,
                      const std::string& indent) {
  std::string out, line = indent + lead;
  bool first = true;
  for (const std::string& it : items) {
    std::string piece = (first ? "" : ", ") + it;
    if (!first && line.size() + piece.size() + 1 > kReportColumns) {
      out += line + ",\n";
      line = indent + "  " + it;
    } else {
      line += piece;
    }
    first = false;
  }
  return out + line + "\n";
}

// Text broken at spaces into lines of at most the column limit, each indented.
std::string wrap_words(const std::string& text, const std::string& indent) {
  std::string out, line = indent;
  bool fresh = true;
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find(' ', b);
    if (e == std::string::npos) e = text.size();
    std::string word = text.substr(b, e - b);
    if (!fresh && line.size() + 1 + word.size() > kReportColumns) {
      out += line + "\n";
      line = indent + "  ";
      fresh = true;
    }
    line += (fresh ? "" : " ") + word;
    fresh = false;
    b = e + 1;
  }
  return out + line + "\n";
}

std::string render(const Table& t, const std::string& indent) {
  std::vector<size_t> w(t.head.size(), 0);
  for (size_t c = 0; c < t.head.size(); c++) {
    w[c] = t.head[c].size();
    for (const auto& r : t.rows) w[c] = std::max(w[c], r[c].size());
  }
  size_t total = indent.size();
  for (size_t c = 0; c < w.size(); c++) total += w[c] + (c ? 2 : 0);
  std::string out;
  if (total > kReportColumns) {
    for (const auto& r : t.rows) {
      std::vector<std::string> items;
      for (size_t c = 1; c < r.size(); c++) items.push_back(t.head[c] + " " + r[c]);
      out += wrap_list(r[0] + ": ", items, indent);
    }
    return out;
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string l = indent;
    for (size_t c = 0; c < cells.size(); c++)
      l += (c ? "  " : "") + (c < t.left ? pad_right(cells[c], w[c]) : pad_left(cells[c], w[c]));
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l + "\n";
  };
  out += line(t.head);
  for (const auto& r : t.rows) out += line(r);
  return out;
}

std::string mib(int64_t kb) {
  char b[48];
  snprintf(b, sizeof b, "%.1f", (double)kb * 0.0009765625);
  return b;
}

std::string mib_value(const Value& v) { return v.known() ? mib(v.n) : value_text(v); }

std::string word_text(const Word& w) { return w.known() ? w.text : value_text(Value{w.state, 0}); }

std::string percent_of(const Value& part, const Value& whole) {
  if (!part.known() || !whole.known()) return value_text(part.known() ? whole : part);
  if (whole.n <= 0) return "-";
  char b[32];
  snprintf(b, sizeof b, "%.1f %%", (double)part.n * 100.0 / (double)whole.n);
  return b;
}

std::string ratio_text(const std::optional<double>& r) {
  if (!r) return "-";
  char b[32];
  snprintf(b, sizeof b, "%.1f %%", *r * 100);
  return b;
}

std::string rate_text(double v) {
  char b[48];
  snprintf(b, sizeof b, "%.2f", v);
  return b;
}

void pools_section(const Picture& pic, std::string* out) {
  *out += "Pools\n";
  if (!pic.hugepages_present) {
    *out += "  hugetlb: not present (no sys/kernel/mm/hugepages)\n";
  } else if (pic.pools.empty()) {
    *out += "  no hugetlb page sizes\n";
  } else {
    Table t{{"size", "total", "free", "reserved", "surplus", "overcommit", "used", "available",
             "avail%"},
            {}};
    for (const Pool& p : pic.pools) {
      Value avail = pool_available(p);
      t.rows.push_back({size_name(p.size_kb), value_text(p.total), value_text(p.free),
                        value_text(p.reserved), value_text(p.surplus), value_text(p.overcommit),
                        value_text(pool_used(p)), value_text(avail), percent_of(avail, p.total)});
    }
    *out += render(t, "  ");
  }
  std::vector<std::string> items;
  for (const char* k : kMeminfoKeys) {
    Value v = meminfo_value(pic, k);
    bool pages = std::string(k).compare(0, 10, "HugePages_") == 0;
    items.push_back(std::string(k) + " " + value_text(v) + (v.known() && !pages ? " kB" : ""));
  }
  *out += wrap_list("meminfo: ", items, "  ");
}

void nodes_section(const Picture& pic, std::string* out) {
  *out += "\nNodes\n";
  Table t{{"node", "size", "total", "free", "surplus", "used"}, {}, 2};
  for (const Pool& p : pic.pools)
    for (const NodePool& n : p.nodes) {
      Pool as_pool;
      as_pool.total = n.total;
      as_pool.free = n.free;
      t.rows.push_back({"node" + std::to_string(n.node), size_name(p.size_kb), value_text(n.total),
                        value_text(n.free), value_text(n.surplus), value_text(pool_used(as_pool))});
    }
  if (t.rows.empty()) {
    *out += pic.nodes_present ? "  no per-node hugetlb pools\n"
                              : "  not present (no sys/devices/system/node)\n";
    return;
  }
  std::stable_sort(t.rows.begin(), t.rows.end(), [](const auto& a, const auto& b) {
    return a[0].size() != b[0].size() ? a[0].size() < b[0].size() : a[0] < b[0];
  });
  *out += render(t, "  ");
  *out +=
      "  reserved and overcommit are kept per size only (Pools): the kernel has no per-node "
      "value\n";
}

void thp_section(const Picture& pic, const Rates* rates, std::string* out) {
  *out += "\nTransparent huge pages\n";
  const ThpSettings& s = pic.thp;
  if (!s.present) {
    *out += "  settings: not present (no sys/kernel/mm/transparent_hugepage)\n";
  } else {
    *out += wrap_list("settings: ",
                      {"enabled " + word_text(s.enabled), "defrag " + word_text(s.defrag),
                       "shmem_enabled " + word_text(s.shmem_enabled),
                       "use_zero_page " + value_text(s.use_zero_page),
                       "hpage_pmd_size " + value_text(s.hpage_pmd_size)},
                      "  ");
    std::vector<std::string> k;
    for (const char* name : kKhugepagedFiles)
      k.push_back(std::string(name) + " " + value_text(s.khugepaged.at(name)));
    *out += wrap_list("khugepaged: ", k, "  ");
  }
  *out += wrap_list("usage MiB: ",
                    {"anon " + mib_value(meminfo_value(pic, "AnonHugePages")),
                     "shmem " + mib_value(meminfo_value(pic, "ShmemHugePages")),
                     "file " + mib_value(meminfo_value(pic, "FileHugePages")),
                     "shmem PMD-mapped " + mib_value(meminfo_value(pic, "ShmemPmdMapped")),
                     "file PMD-mapped " + mib_value(meminfo_value(pic, "FilePmdMapped"))},
                    "  ");
  if (!pic.vmstat_ok) {
    *out +=
        "  counters: " +
        value_text(pic.vmstat.count("compact_stall") ? pic.vmstat.at("compact_stall") : Value{}) +
        " (proc/vmstat)\n";
  } else {
    std::vector<std::string> c;
    for (const auto& [k, v] : pic.vmstat) c.push_back(k + " " + value_text(v));
    *out += wrap_list("counters: ", c, "  ");
  }
  if (rates) {
    char secs[32];
    snprintf(secs, sizeof secs, "%.1f s", rates->seconds);
    std::vector<std::string> r;
    for (const auto& [k, v] : rates->per_second)
      if (v > 0) r.push_back(k + " " + rate_text(v));
    if (r.empty()) r.push_back("all 0");
    *out += wrap_list(std::string("rates per second over ") + secs + ": ", r, "  ");
    std::vector<std::string> f;
    for (const FallbackPair& fp : kFallbackPairs)
      f.push_back(std::string(fp.label) + " " + ratio_text(rates->fallback_ratio.at(fp.id)));
    *out += wrap_list("fallback ratio: ", f, "  ");
  }
  if (pic.thp_sizes.empty()) {
    *out += s.present ? "  multi-size THP: not present\n" : "";
    return;
  }
  static const char* const kCols[] = {"anon_fault_alloc", "anon_fault_fallback", "nr_anon",
                                      "shmem_alloc"};
  Table t{{"size", "enabled"}, {}, 2};
  for (const char* c : kCols) t.head.push_back(c);
  t.head[2] = "fault_alloc";  // the anon_ prefix costs columns the table does not have
  t.head[3] = "fault_fallback";
  if (rates) t.head.push_back("fallback");
  for (const ThpSize& z : pic.thp_sizes) {
    std::vector<std::string> row{size_name(z.size_kb), word_text(z.enabled)};
    for (const char* c : kCols) {
      auto it = z.stats.find(c);
      row.push_back(it == z.stats.end() ? value_text(Value{}) : value_text(it->second));
    }
    if (rates) {
      auto it = rates->size_fallback_ratio.find(z.size_kb);
      row.push_back(it == rates->size_fallback_ratio.end() ? "-" : ratio_text(it->second));
    }
    t.rows.push_back(row);
  }
  *out += "  multi-size THP (every counter of stats/ is in --json):\n";
  *out += render(t, "  ");
}

// What the scan cost: "452 processes read, 1 walked, 451 skipped; walking took 0.4 ms".
std::string process_cost_text(const Picture& pic) {
  char took[32];
  snprintf(took, sizeof took, "%.1f", (double)pic.process_walk_ns / 1e6);
  int64_t skipped = pic.processes_seen - pic.processes_walked;
  return std::to_string(pic.processes_seen) +
         (pic.processes_seen == 1 ? " process read, " : " processes read, ") +
         std::to_string(pic.processes_walked) + " walked, " + std::to_string(skipped) +
         " skipped; walking took " + took + " ms";
}

void processes_section(const Picture& pic, int top, std::string* out) {
  *out += "\nProcesses\n";
  if (top <= 0) {
    *out += "  not scanned (--top 0)\n";
    return;
  }
  if (!pic.processes_scanned) {
    *out += "  not present (proc cannot be listed)\n";
    return;
  }
  if (pic.processes_skipped) {
    *out += "  no process holds huge pages (none in use in meminfo and the pools)\n";
  } else if (pic.processes.empty()) {
    *out += "  no process holds huge pages\n";
  } else {
    Table t{{"pid", "name", "hugetlb MiB", "THP MiB"}, {}};
    for (const ProcessUsage& p : pic.processes) {
      std::string name = p.name.substr(0, 32);
      t.rows.push_back({std::to_string(p.pid), name, mib(p.hugetlb_kb), mib(p.thp_kb)});
    }
    // The pid column reads best right-aligned, the name left: both by hand.
    size_t wp = 3, wn = 4;
    for (const auto& r : t.rows) {
      wp = std::max(wp, r[0].size());
      wn = std::max(wn, r[1].size());
    }
    Table shown{{pad_left("pid", wp) + "  " + pad_right("name", wn), "hugetlb MiB", "THP MiB"}, {}};
    for (const auto& r : t.rows)
      shown.rows.push_back({pad_left(r[0], wp) + "  " + pad_right(r[1], wn), r[2], r[3]});
    *out += render(shown, "  ");
  }
  if (pic.unreadable_processes > 0)
    *out += "  " + std::to_string(pic.unreadable_processes) +
            (pic.unreadable_processes == 1 ? " process could" : " processes could") +
            " not be read\n";
  if (pic.walk_stop_unsure)
    *out +=
        "  walks stopped at AnonHugePages, which counts a THP shared after a fork in each "
        "sharer:\n    a smaller holder may be missing\n";
  if (!pic.processes_skipped) *out += "  " + process_cost_text(pic) + "\n";
}

}  // namespace

std::string value_text(const Value& v) {
  switch (v.state) {
    case Value::State::known: return std::to_string(v.n);
    case Value::State::unreadable: return "unreadable";
    case Value::State::absent: break;
  }
  return "not present";
}

std::string iso_time(int64_t unix_seconds) {
  time_t t = (time_t)unix_seconds;
  struct tm tm;
  gmtime_r(&t, &tm);
  char b[32];
  strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return b;
}

std::string text_report(const Picture& pic, const Rates* rates, const std::vector<Finding>& f,
                        int top) {
  std::string out = "olvix-stat: " + pic.root + " at " + iso_time(pic.time_unix) + "\n\n";
  pools_section(pic, &out);
  nodes_section(pic, &out);
  thp_section(pic, rates, &out);
  processes_section(pic, top, &out);
  out += "\nFindings\n";
  if (f.empty()) out += "  none\n";
  for (const Finding& x : f) out += "  " + x.text + "\n";
  return out;
}

std::string explain_text(const std::vector<Finding>& f) {
  if (f.empty()) return "no findings\n";
  std::string out;
  for (const Finding& x : f) out += x.text + "\n" + wrap_words("why: " + x.why, "  ");
  return out;
}
