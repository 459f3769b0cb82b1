// live_screen and live_key. The screen is built as sections of lines (Pools, Readiness, THP,
// Processes, Groups, Stalls, Findings) that each give up lines to fit the terminal's height,
// and every line is cut at the terminal's width: nothing wraps into the next line.
#include "olvix_stat/live/view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "olvix_stat/read/common.h"
#include "olvix_stat/report/readiness_report.h"
#include "olvix_stat/report/text_report.h"
#include "olvix_stat/report/visible.h"
#include "olvix_stat/stalls/stall_report.h"

const double kLivePeriods[9] = {0.5, 1, 2, 3, 5, 10, 15, 30, 60};

namespace {

std::string fmt(const char* f, double v) {
  char b[64];
  snprintf(b, sizeof b, f, v);
  return b;
}

std::string mib(int64_t kb) { return fmt("%.1f", (double)kb / 1024.0); }

std::string signed_mib(int64_t kb) {
  if (kb == 0) return "0.0";
  return (kb > 0 ? "+" : "-") + mib(kb > 0 ? kb : -kb);
}

std::string count(const Value& v) {
  if (v.known()) return std::to_string(v.n);
  return v.absent() ? "-" : "?";
}

std::string pad_right(const std::string& s, size_t w) {
  size_t n = shown_width(s);
  return n >= w ? s : s + std::string(w - n, ' ');
}

std::string word(const Word& w, bool utf8) {
  if (w.known()) return visible(w.text, utf8);
  return w.state == Value::State::absent ? "-" : "?";
}

size_t line_width(const ScreenLine& l) {
  size_t w = 0;
  for (const Span& s : l) w += shown_width(s.text);
  return w;
}

// The line cut at cols columns.
ScreenLine cut(const ScreenLine& l, size_t cols) {
  ScreenLine out;
  size_t w = 0;
  for (const Span& s : l) {
    if (w >= cols) break;
    std::string t = shown_prefix(s.text, cols - w);
    w += shown_width(t);
    if (!t.empty()) out.push_back({t, s.ink});
  }
  return out;
}

// Items packed into lines of at most cols columns, two spaces apart; the first line starts
// with lead, the next ones with as many spaces.
std::vector<ScreenLine> pack(const std::string& lead, const std::vector<ScreenLine>& items,
                             size_t cols) {
  std::vector<ScreenLine> out;
  ScreenLine line{{lead, Ink::dim}};
  size_t w = shown_width(lead), indent = w;
  bool empty = true;
  for (const ScreenLine& it : items) {
    size_t iw = line_width(it);
    if (!empty && w + 2 + iw > cols) {
      out.push_back(line);
      line = {{std::string(indent, ' '), Ink::normal}};
      w = indent;
      empty = true;
    }
    if (!empty) line.push_back({"  ", Ink::normal}), w += 2;
    line.insert(line.end(), it.begin(), it.end());
    w += iw;
    empty = false;
  }
  out.push_back(line);
  return out;
}

ScreenLine text_line(const std::string& t, Ink ink = Ink::normal) { return {{t, ink}}; }

// "─ Pools ──────" across the width.
ScreenLine title_line(const std::string& title, const std::string& note, size_t cols, bool utf8) {
  const char* rule = utf8 ? "\u2500" : "-";
  ScreenLine l{{std::string(rule) + " ", Ink::title}, {title, Ink::title}};
  size_t w = 2 + shown_width(title);
  if (!note.empty()) {
    l.push_back({"  " + note, Ink::dim});
    w += 2 + shown_width(note);
  }
  std::string tail = " ";
  for (size_t i = w + 1; i < cols; i++) tail += rule;
  l.push_back({tail, Ink::title});
  return l;
}

// A section: its lines, how many it can give up, and the line that says what was left out.
struct Section {
  std::vector<ScreenLine> head;  // always shown (title first)
  std::vector<ScreenLine> body;  // shortened from the end when the screen is short
  int keep_from = -1;            // the body line that stays in sight (the selected process)
  size_t min_body = 0;
  size_t shown = 0;  // body lines given room
};

// The bar of one pool row: used | reserved | available, scaled to width.
ScreenLine bar(int64_t total, int64_t used, int64_t reserved, int64_t available, size_t width,
               bool utf8) {
  ScreenLine l;
  if (width == 0) return l;
  if (total <= 0) return {{std::string(width, ' '), Ink::dim}};
  auto at = [&](int64_t x) {
    return (size_t)std::llround((double)std::clamp<int64_t>(x, 0, total) * (double)width /
                                (double)total);
  };
  size_t a = at(used), b = at(used + reserved), c = at(used + reserved + available);
  struct Part {
    size_t n;
    const char* glyph;
    Ink ink;
  } parts[] = {{a, utf8 ? "\u2588" : "#", Ink::used},
               {b - a, utf8 ? "\u2592" : "+", Ink::reserved},
               {c - b, utf8 ? "\u2591" : ".", Ink::available},
               {width - c, " ", Ink::dim}};
  for (const Part& p : parts) {
    if (!p.n) continue;
    std::string s;
    for (size_t i = 0; i < p.n; i++) s += p.glyph;
    l.push_back({s, p.ink});
  }
  return l;
}

int64_t known_or_zero(const Value& v) { return v.known() ? v.n : 0; }

constexpr size_t kPoolColumns = 56;  // the width before a pool row's bar

Section pools(const LiveReading& r, const LiveSettings& s, size_t cols) {
  Section sec;
  const Picture& pic = r.now;
  sec.head.push_back(title_line("Pools", s.nodes ? "nodes shown (n)" : "", cols, s.utf8));
  if (!pic.hugepages_present) {
    sec.head.push_back(text_line(" hugetlb: not present"));
    return sec;
  }
  if (pic.pools.empty()) {
    sec.head.push_back(text_line(" no hugetlb page sizes"));
    return sec;
  }
  size_t bar_w = cols > kPoolColumns + 10 ? cols - kPoolColumns - 1 : 0;
  char h[128];
  snprintf(h, sizeof h, " %-8s%9s%9s%9s%9s%10s", "size", "total", "free", "reserved", "surplus",
           "available");
  std::string head = h;
  if (bar_w) head += bar_w >= 27 ? "  used | reserved | available" : "  used|reserved|available";
  sec.head.push_back(text_line(head, Ink::dim));
  for (const Pool& p : pic.pools) {
    Value avail = pool_available(p);
    char row[160];
    snprintf(row, sizeof row, " %-8s%9s%9s%9s%9s%10s", human_size(p.size_kb).c_str(),
             count(p.total).c_str(), count(p.free).c_str(), count(p.reserved).c_str(),
             count(p.surplus).c_str(), count(avail).c_str());
    ScreenLine l{{row, Ink::normal}};
    if (bar_w) {
      l.push_back({"  ", Ink::normal});
      int64_t total = known_or_zero(p.total);
      ScreenLine b = bar(total, known_or_zero(pool_used(p)), known_or_zero(p.reserved),
                         std::max<int64_t>(0, known_or_zero(avail)), bar_w, s.utf8);
      l.insert(l.end(), b.begin(), b.end());
    }
    sec.body.push_back(l);
    if (!s.nodes) continue;
    for (const NodePool& n : p.nodes) {
      Pool as_pool;
      as_pool.total = n.total;
      as_pool.free = n.free;
      snprintf(row, sizeof row, "   node%-2d%9s%9s%9s%9s%10s", n.node, count(n.total).c_str(),
               count(n.free).c_str(), "-", count(n.surplus).c_str(), "-");
      ScreenLine nl{{row, Ink::normal}};
      if (bar_w) {
        nl.push_back({"  ", Ink::normal});
        int64_t total = known_or_zero(n.total);
        ScreenLine b =
            bar(total, known_or_zero(pool_used(as_pool)), 0, known_or_zero(n.free), bar_w, s.utf8);
        nl.insert(nl.end(), b.begin(), b.end());
      }
      sec.body.push_back(nl);
    }
  }
  sec.min_body = 1;
  return sec;
}

std::string rate(const Rates& r, const char* key) {
  auto it = r.per_second.find(key);
  return it == r.per_second.end() ? "-" : fmt("%.2f", it->second);
}

// Allocation readiness, one row per size and node as the report's section gives them, when the
// kernel has buddyinfo; the per-zone detail and the compaction bound stay in --explain.
Section readiness(const LiveReading& r, const LiveSettings& s, size_t cols) {
  Section sec;
  const ZoneFiles& zf = r.now.zones;
  if (zf.buddyinfo == Value::State::absent) return sec;
  sec.head.push_back(title_line("Readiness", "", cols, s.utf8));
  if (zf.buddyinfo != Value::State::known) {
    sec.head.push_back(
        text_line(" buddyinfo unreadable: nothing can be said about the next allocation"));
    return sec;
  }
  // Always the table's form: the view cuts lines at the terminal's width, it never wraps them.
  std::string table = readiness_table(r.now, compute_readiness(r.now), " ", 1000, true);
  if (table.empty()) {
    sec.head.push_back(text_line(" no huge page size the buddy allocator serves", Ink::dim));
    return sec;
  }
  for_each_line(table, [&](std::string_view line) {
    if (sec.head.size() == 1)
      sec.head.push_back(text_line(std::string(line), Ink::dim));
    else
      sec.body.push_back(text_line(std::string(line)));
  });
  sec.min_body = 2;  // a row, and the next one or the count of the others
  return sec;
}

Section thp(const LiveReading& r, const LiveSettings& s, size_t cols) {
  Section sec;
  const Picture& pic = r.now;
  sec.head.push_back(title_line("Transparent huge pages", "", cols, s.utf8));
  const ThpSettings& t = pic.thp;
  if (!t.present) {
    sec.head.push_back(text_line(" settings: not present"));
  } else {
    std::vector<ScreenLine> items = {
        text_line("enabled " + word(t.enabled, s.utf8)),
        text_line("defrag " + word(t.defrag, s.utf8)),
        text_line("shmem_enabled " + word(t.shmem_enabled, s.utf8)),
        text_line("use_zero_page " + count(t.use_zero_page)),
        text_line("PMD " + (t.hpage_pmd_size.known() && t.hpage_pmd_size.n >= 1024
                                ? human_size(t.hpage_pmd_size.n / 1024)
                                : count(t.hpage_pmd_size)))};
    for (ScreenLine& l : pack(" settings  ", items, cols)) sec.body.push_back(l);
  }
  auto mi = [&](const char* k) {
    Value v = meminfo_value(pic, k);
    return v.known() ? mib(v.n) : count(v);
  };
  std::vector<ScreenLine> usage = {
      text_line("anon " + mi("AnonHugePages")), text_line("shmem " + mi("ShmemHugePages")),
      text_line("file " + mi("FileHugePages")),
      text_line("PMD-mapped shmem " + mi("ShmemPmdMapped") + " file " + mi("FilePmdMapped"))};
  for (ScreenLine& l : pack(" usage MiB ", usage, cols)) sec.body.push_back(l);

  // The fault fallback of the last refresh, coloured against the findings' threshold.
  ScreenLine fb{{"fault fallback ", Ink::normal}};
  std::optional<double> ratio;
  if (r.have_prev) {
    auto it = r.rates.fallback_ratio.find("fault");
    if (it != r.rates.fallback_ratio.end()) ratio = it->second;
  }
  if (ratio)
    fb.push_back(
        {fmt("%.1f %%", *ratio * 100), *ratio > kFallbackFindingRatio ? Ink::bad : Ink::good});
  else
    fb.push_back({"-", Ink::dim});
  std::vector<ScreenLine> rates{fb};
  static const char* const kRateKeys[][2] = {{"fault_alloc", "thp_fault_alloc"},
                                             {"fault_fallback", "thp_fault_fallback"},
                                             {"collapse_alloc", "thp_collapse_alloc"},
                                             {"compact_stall", "compact_stall"},
                                             {"split_page", "thp_split_page"}};
  for (const auto& k : kRateKeys)
    rates.push_back(text_line(std::string(k[0]) + " " + (r.have_prev ? rate(r.rates, k[1]) : "-")));
  for (ScreenLine& l : pack(" per s     ", rates, cols)) sec.body.push_back(l);

  // Multi-size THP: the sizes enabled or with counts, with the change of each count.
  for (const ThpSize& z : pic.thp_sizes) {
    bool enabled = z.enabled.known() && z.enabled.text != "never";
    const ThpSize* before = nullptr;
    if (r.have_prev)
      for (const ThpSize& p : r.prev.thp_sizes)
        if (p.size_kb == z.size_kb) before = &p;
    std::vector<ScreenLine> items;
    for (const auto& [name, v] : z.stats) {
      if (!v.known() || v.n == 0) continue;
      std::string item = visible(name, s.utf8) + " " + std::to_string(v.n);
      if (before) {
        Value b = value_at(before->stats, name);
        if (b.known()) item += fmt(" (%+.0f)", (double)(v.n - b.n));
      }
      items.push_back(text_line(item));
    }
    if (!enabled && items.empty()) continue;
    std::string lead = " " + pad_right(human_size(z.size_kb), 8) + " " +
                       (z.enabled.known() ? word(z.enabled, s.utf8) : "-") + " ";
    if (items.empty()) items.push_back(text_line("no counts", Ink::dim));
    for (ScreenLine& l : pack(lead, items, cols)) sec.body.push_back(l);
  }
  sec.min_body = 2;
  return sec;
}

const ProcessUsage* find_pid(const Picture& pic, int pid) {
  for (const ProcessUsage& p : pic.processes)
    if (p.pid == pid) return &p;
  return nullptr;
}

const char* sort_name(ProcessSort s) {
  switch (s) {
    case ProcessSort::hugetlb: return "hugetlb (h)";
    case ProcessSort::thp: return "THP (t)";
    case ProcessSort::pid: return "pid (p)";
    case ProcessSort::total: break;
  }
  return "total (m)";
}

Section processes(const LiveReading& r, const LiveSettings& s, size_t cols) {
  Section sec;
  const Picture& pic = r.now;
  std::string note = std::string("sort ") + sort_name(s.sort) + (s.frozen ? "  frozen (f)" : "");
  if (s.detail_pid) {
    const ProcessUsage* p = find_pid(pic, s.detail_pid);
    std::string who = std::to_string(s.detail_pid) +
                      (p ? " " + visible(p->name, s.utf8) : std::string(" (exited)"));
    sec.head.push_back(title_line("Process " + who, "per NUMA node, Esc returns", cols, s.utf8));
    if (!r.detail.read) {
      sec.head.push_back(text_line(" numa_maps: " + visible(r.detail.error, s.utf8)));
      return sec;
    }
    sec.head.push_back(text_line(" node      hugetlb MiB", Ink::dim));
    int64_t sum = 0;
    for (const auto& [node, kb] : r.detail.hugetlb_kb) {
      char row[96];
      snprintf(row, sizeof row, " node%-4d%13s", node, mib(kb).c_str());
      sec.body.push_back(text_line(row));
      sum += kb;
    }
    char row[96];
    snprintf(row, sizeof row, " %-8s%13s", "total", mib(sum).c_str());
    sec.body.push_back(text_line(row, Ink::dim));
    if (r.detail.hugetlb_kb.empty()) sec.body.back() = text_line(" no hugetlb mapping");
    sec.min_body = 1;
    return sec;
  }
  std::vector<const ProcessUsage*> list = listed_processes(pic, s);
  if (s.scan && pic.processes_scanned && !pic.processes_skipped && !list.empty())
    note = std::to_string(list.size()) + (list.size() == 1 ? " process  " : " processes  ") + note;
  sec.head.push_back(title_line("Processes", note, cols, s.utf8));
  if (!s.scan) {
    sec.head.push_back(text_line(" not scanned (--top 0)"));
    return sec;
  }
  if (!pic.processes_scanned) {
    sec.head.push_back(text_line(" not present (proc cannot be listed)"));
    return sec;
  }
  if (pic.processes_skipped) {
    sec.head.push_back(text_line(" no process holds huge pages (none in use)"));
    return sec;
  }
  if (list.empty()) {
    sec.head.push_back(text_line(" no process holds huge pages"));
    return sec;
  }
  // The reserved column once the reading has attributed the reserved pages.
  const bool reserved = pic.reservations_scanned;
  const size_t fixed = reserved ? 72 : 50;
  size_t name_w = std::clamp<size_t>(cols > fixed ? cols - fixed : 8, 8, 32);
  char h[200];
  snprintf(h, sizeof h, " %7s  %s %11s %8s %9s %8s%s", "pid", pad_right("name", name_w).c_str(),
           "hugetlb MiB", "change", "THP MiB", "change", reserved ? " reserved MiB   change" : "");
  sec.head.push_back(text_line(h, Ink::dim));
  int selected = std::clamp(s.selected, 0, (int)list.size() - 1);
  for (size_t i = 0; i < list.size(); i++) {
    const ProcessUsage& p = *list[i];
    const int64_t reserved_kb = reserved_total_kb(p);
    std::string dh, dt, dr;
    if (r.have_prev) {
      const ProcessUsage* b = find_pid(r.prev, p.pid);
      dh = b ? signed_mib(p.hugetlb_kb - b->hugetlb_kb) : "new";
      dt = b ? signed_mib(p.thp_kb - b->thp_kb) : "new";
      dr = b && r.prev.reservations_scanned ? signed_mib(reserved_kb - reserved_total_kb(*b))
           : b                              ? ""
                                            : "new";
    }
    std::string name = pad_right(shown_prefix(visible(p.name, s.utf8), name_w), name_w);
    char row[400];
    snprintf(row, sizeof row, " %7d  %s %11s %8s %9s %8s", p.pid, name.c_str(),
             mib(p.hugetlb_kb).c_str(), dh.c_str(), mib(p.thp_kb).c_str(), dt.c_str());
    std::string text = row;
    if (reserved) {
      snprintf(row, sizeof row, " %12s %8s", mib(reserved_kb).c_str(), dr.c_str());
      text += row;
    }
    if ((int)i == selected) text = pad_right(text, cols);
    sec.body.push_back(text_line(text, (int)i == selected ? Ink::selected : Ink::normal));
  }
  sec.keep_from = selected;
  sec.min_body = 1;
  return sec;
}

// The top control groups by huge-page memory, when the reading walked a hierarchy that has
// any: a few lines, as the report's Groups section gives them.
Section groups(const LiveReading& r, const LiveSettings& s, size_t cols) {
  Section sec;
  if (!r.now.groups.walked || r.now.groups.list.empty()) return sec;
  sec.head.push_back(title_line("Groups", "", cols, s.utf8));
  for (const std::string& line : group_lines(r.now, r.have_prev ? &r.rates : nullptr,
                                             r.now.groups.list.size(), cols > 1 ? cols - 1 : 1))
    sec.body.push_back(text_line(" " + line, Ink::normal));
  sec.min_body = 1;
  return sec;
}

// Direct compaction and reclaim and THP fault outcomes of one stall reading, as items.
std::vector<ScreenLine> stall_items(const StallReading& rd, bool alloc) {
  StallRow t = stall_total(rd);
  const StallStats &c = t.kinds[STALL_COMPACTION], &rc = t.kinds[STALL_RECLAIM];
  const StallStats& f = t.kinds[STALL_THP_FAULT];
  return {text_line("compaction " + std::to_string(c.count) + " in " + stall_duration(c.time_ns)),
          text_line("reclaim " + std::to_string(rc.count) + " in " + stall_duration(rc.time_ns)),
          text_line(alloc ? "THP got " + std::to_string(f.extra) + " fell back " +
                                std::to_string(f.extra2)
                          : "THP -")};
}

uint64_t direct_stall_ns(const StallRow& row) {
  return row.kinds[STALL_COMPACTION].time_ns + row.kinds[STALL_RECLAIM].time_ns;
}

// With --stalls: the totals since the view started and over the last refresh, then the
// processes that stalled or faulted THP in the last refresh, the longest direct stall first; or
// why there is nothing to show.
Section stalls(const LiveReading& r, const LiveSettings& s, size_t cols) {
  Section sec;
  const LiveStalls& st = r.stalls;
  if (!st.wanted) return sec;
  sec.head.push_back(title_line("Stalls", "", cols, s.utf8));
  if (!st.error.empty()) {
    sec.head.push_back(text_line(" not traced: " + visible(st.error, s.utf8)));
    return sec;
  }
  std::vector<ScreenLine> items = stall_items(st.total, st.alloc);
  items.push_back(text_line(
      "| last " + (st.have_last ? fmt("%.1f s", st.last_seconds) : std::string("-")), Ink::dim));
  if (st.have_last)
    for (ScreenLine& l : stall_items(st.last, st.alloc)) items.push_back(l);
  for (ScreenLine& l : pack(" since start ", items, cols)) sec.head.push_back(l);
  std::vector<const StallRow*> rows;
  if (st.have_last)
    for (const StallRow& row : st.last.rows)
      if (row.pid != STALL_OTHER_PID && row.kinds[STALL_COMPACTION].count +
                                                row.kinds[STALL_RECLAIM].count +
                                                row.kinds[STALL_THP_FAULT].count >
                                            0)
        rows.push_back(&row);
  if (rows.empty()) {
    sec.head.push_back(text_line(" no direct stall or THP fault in the last refresh", Ink::dim));
    return sec;
  }
  auto key = [](const StallRow* row) {
    return std::make_tuple(direct_stall_ns(*row), row->kinds[STALL_THP_FAULT].extra2,
                           row->kinds[STALL_THP_FAULT].count);
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const StallRow* a, const StallRow* b) {
    return key(a) != key(b) ? key(a) > key(b) : a->pid < b->pid;
  });
  const size_t name_w = 16;
  char h[160];
  snprintf(h, sizeof h, " %7s  %s %12s %8s %9s", "pid", pad_right("name", name_w).c_str(),
           "direct stall", "THP got", "fell back");
  sec.head.push_back(text_line(h, Ink::dim));
  for (const StallRow* row : rows) {
    const StallStats& f = row->kinds[STALL_THP_FAULT];
    std::string name = pad_right(shown_prefix(visible(row->name, s.utf8), name_w), name_w);
    char line[300];
    snprintf(line, sizeof line, " %7u  %s %12s %8s %9s", row->pid, name.c_str(),
             stall_duration(direct_stall_ns(*row)).c_str(),
             st.alloc ? std::to_string(f.extra).c_str() : "-",
             st.alloc ? std::to_string(f.extra2).c_str() : "-");
    sec.body.push_back(text_line(line));
  }
  sec.min_body = 2;  // the top process, or it and the count of the others
  return sec;
}

Section findings(const LiveReading& r, const LiveSettings& s, size_t cols) {
  Section sec;
  sec.head.push_back(title_line("Findings", "", cols, s.utf8));
  if (r.findings.empty()) sec.body.push_back(text_line(" none", Ink::dim));
  for (const Finding& f : r.findings)
    sec.body.push_back(text_line(" " + visible(f.text, s.utf8), Ink::warn));
  sec.min_body = 1;
  return sec;
}

ScreenLine header(const LiveReading& r, const LiveSettings& s, size_t cols) {
  std::string t = " olvix-stat  " + r.host + "  " + r.release + "  " + r.clock + "  every " +
                  fmt("%g", s.period) + " s";
  ScreenLine l{{t, Ink::header}};
  if (s.paused) l.push_back({"  paused", Ink::header});
  std::string help = "? help ";
  size_t w = line_width(l);
  if (w + 2 + help.size() <= cols)
    l.push_back({std::string(cols - w - help.size(), ' ') + help, Ink::header});
  else if (w < cols)
    l.push_back({std::string(cols - w, ' '), Ink::header});
  return l;
}

std::vector<ScreenLine> help_screen(const LiveSettings& s, size_t cols) {
  static const char* const kRows[][2] = {
      {"q  Ctrl-C", "quit"},
      {"?", "this help; any other key returns"},
      {"space", "pause or resume the readings"},
      {"+  -", "a longer or shorter period (0.5 s to 60 s)"},
      {"n", "show or hide the pools' per-node rows"},
      {"h  t  p  m", "sort the processes by hugetlb, THP, pid, total"},
      {"f", "freeze or release the order of the processes"},
      {"Up  Down", "select a process"},
      {"Enter", "the selected process's huge pages per NUMA node"},
      {"Esc", "back from the per-node view"},
  };
  std::vector<ScreenLine> out{title_line("olvix-stat --live: keys", "", cols, s.utf8)};
  for (const auto& row : kRows)
    out.push_back({{"  " + pad_right(row[0], 12), Ink::title}, {row[1], Ink::normal}});
  return out;
}

}  // namespace

std::vector<const ProcessUsage*> listed_processes(const Picture& pic, const LiveSettings& s) {
  std::vector<const ProcessUsage*> out;
  for (const ProcessUsage& p : pic.processes) out.push_back(&p);
  auto key = [&](const ProcessUsage* p) -> int64_t {
    switch (s.sort) {
      case ProcessSort::hugetlb: return p->hugetlb_kb;
      case ProcessSort::thp: return p->thp_kb;
      case ProcessSort::pid: return -(int64_t)p->pid;
      case ProcessSort::total: break;
    }
    return p->hugetlb_kb + p->thp_kb;
  };
  std::map<int, size_t> place;
  if (s.frozen)
    for (size_t i = 0; i < s.order.size(); i++) place[s.order[i]] = i;
  std::stable_sort(out.begin(), out.end(), [&](const ProcessUsage* a, const ProcessUsage* b) {
    if (s.frozen) {
      auto pa = place.find(a->pid), pb = place.find(b->pid);
      size_t ia = pa == place.end() ? SIZE_MAX : pa->second;
      size_t ib = pb == place.end() ? SIZE_MAX : pb->second;
      if (ia != ib) return ia < ib;
    }
    int64_t ka = key(a), kb = key(b);
    return ka != kb ? ka > kb : a->pid < b->pid;
  });
  return out;
}

void update_order(LiveSettings* s, const Picture& pic) {
  if (!s->frozen) return;
  std::vector<const ProcessUsage*> list = listed_processes(pic, *s);
  s->order.clear();
  for (const ProcessUsage* p : list) s->order.push_back(p->pid);
}

KeyAction live_key(LiveSettings* s, int key, const LiveReading& r) {
  if (s->help) {
    if (key == 'q') return KeyAction::quit;
    s->help = false;
    return KeyAction::redraw;
  }
  auto resort = [s](ProcessSort k) {
    s->sort = k;
    s->selected = 0;
    return KeyAction::redraw;
  };
  switch (key) {
    case 'q': return KeyAction::quit;
    case '?': s->help = true; return KeyAction::redraw;
    case ' ': s->paused = !s->paused; return s->paused ? KeyAction::redraw : KeyAction::read_now;
    case '+':
    case '-': {
      double next = s->period;
      if (key == '+') {
        for (double p : kLivePeriods)
          if (p > s->period + 1e-9) {
            next = p;
            break;
          }
      } else {
        for (double p : kLivePeriods)
          if (p < s->period - 1e-9) next = p;
      }
      if (next == s->period) return KeyAction::none;
      s->period = next;
      return KeyAction::redraw;
    }
    case 'n': s->nodes = !s->nodes; return KeyAction::redraw;
    case 'h': return resort(ProcessSort::hugetlb);
    case 't': return resort(ProcessSort::thp);
    case 'p': return resort(ProcessSort::pid);
    case 'm': return resort(ProcessSort::total);
    case 'f':
      s->frozen = !s->frozen;
      s->order.clear();
      update_order(s, r.now);
      return KeyAction::redraw;
    case kKeyUp:
      if (s->selected <= 0) return KeyAction::none;
      s->selected--;
      return KeyAction::redraw;
    case kKeyDown:
      if (s->selected + 1 >= (int)r.now.processes.size()) return KeyAction::none;
      s->selected++;
      return KeyAction::redraw;
    case kKeyEnter:
    case '\r': {
      std::vector<const ProcessUsage*> list = listed_processes(r.now, *s);
      if (list.empty() || s->detail_pid) return KeyAction::none;
      s->detail_pid = list[(size_t)std::clamp(s->selected, 0, (int)list.size() - 1)]->pid;
      return KeyAction::read_detail;
    }
    case kKeyEscape:
      if (!s->detail_pid) return KeyAction::none;
      s->detail_pid = 0;
      return KeyAction::redraw;
    default: return KeyAction::none;
  }
}

std::vector<ScreenLine> live_screen(const LiveReading& r, const LiveSettings& s, int cols_in,
                                    int rows_in) {
  size_t cols = (size_t)std::max(cols_in, 1), rows = (size_t)std::max(rows_in, 1);
  std::vector<ScreenLine> out{header(r, s, cols)};
  if (s.help) {
    for (ScreenLine& l : help_screen(s, cols)) out.push_back(l);
  } else {
    Section secs[7] = {pools(r, s, cols),     readiness(r, s, cols), thp(r, s, cols),
                       processes(r, s, cols), groups(r, s, cols),    stalls(r, s, cols),
                       findings(r, s, cols)};
    // Room: every head, then the bodies' minimums, then the rest in order (the findings before
    // the processes, which take what is left).
    size_t room = rows - 1;
    auto take = [&room](size_t n) {
      size_t t = std::min(n, room);
      room -= t;
      return t;
    };
    size_t heads = 0;
    for (Section& sec : secs) heads += sec.head.size();
    if (heads > room) {  // a tiny terminal: titles only, as many as fit
      for (Section& sec : secs) sec.head.resize(std::min(sec.head.size(), (size_t)1));
    }
    for (Section& sec : secs) sec.head.resize(take(sec.head.size()));
    for (int i : {6, 3, 0, 2, 1, 4, 5})
      secs[i].shown = take(std::min(secs[i].min_body, secs[i].body.size()));
    auto grow = [&](Section& sec, size_t limit) {
      size_t want = std::min(sec.body.size(), std::max(limit, sec.shown));
      sec.shown += take(want - sec.shown);
    };
    grow(secs[0], SIZE_MAX);
    grow(secs[1], 3);  // the readiness rows, the top groups and stalls in a few lines
    grow(secs[2], SIZE_MAX);
    grow(secs[6], 4);  // a few findings before the process rows, the others after them
    grow(secs[4], 3);
    grow(secs[5], 4);
    grow(secs[3], SIZE_MAX);
    grow(secs[6], SIZE_MAX);
    for (int i = 0; i < 7; i++) {
      Section& sec = secs[i];
      for (ScreenLine& l : sec.head) out.push_back(l);
      size_t n = sec.body.size(), shown = sec.shown;
      size_t first = 0;
      // The selected row stays in sight.
      if (sec.keep_from >= (int)shown && shown > 0) first = (size_t)sec.keep_from - shown + 1;
      for (size_t k = first; k < first + shown && k < n; k++) {
        bool last = k + 1 == first + shown;
        size_t left = n - (first + shown);
        if (last && left > 0 && sec.keep_from != (int)k) {
          out.push_back(text_line(" ... " + std::to_string(left + 1) + " more", Ink::dim));
        } else {
          out.push_back(sec.body[k]);
        }
      }
      // The findings are the last lines: the room left goes before them.
      if (i == 5)
        for (; room > 0; room--) out.push_back({});
    }
  }
  for (ScreenLine& l : out) l = cut(l, cols);
  out.resize(rows);
  return out;
}
