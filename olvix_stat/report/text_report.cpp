// The text report. Tables size their columns to what they hold; a table that would pass the
// column limit (many "unreadable" cells) is written one row per line as "name value" pairs.
// Every string from outside passes through visible() before it is placed.
#include "olvix_stat/report/text_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "olvix_stat/read/cgroups.h"

#include "olvix_stat/report/readiness_report.h"
#include "olvix_stat/report/visible.h"

namespace {

// Each row must have as many cells as head: render() reads a cell for each head when it measures,
// and a width for each cell when it prints.
struct Table {
  std::vector<std::string> head;
  std::vector<std::vector<std::string>> rows;
  size_t left = 1;  // the first `left` columns are words, aligned left; the rest numbers
};

// Measures the columns shown and not the bytes, so text beyond ASCII still lines up. Text already
// wider than w comes back whole, as w - n is unsigned and would wrap around.
std::string pad_left(const std::string& s, size_t w) {
  size_t n = shown_width(s);
  return n >= w ? s : std::string(w - n, ' ') + s;
}
std::string pad_right(const std::string& s, size_t w) {
  size_t n = shown_width(s);
  return n >= w ? s : s + std::string(w - n, ' ');
}

// "words, words, ..." wrapped at the column limit, each line indented.
std::string wrap_list(const std::string& lead, const std::vector<std::string>& items,
                      const std::string& indent, size_t cols) {
  // The lead sits on the first line together with the first item, however long that is. Items are
  // not cut, so one that is wider than the limit stands out past it.
  std::string out, line = indent + lead;
  bool first = true;
  for (const std::string& it : items) {
    std::string piece = (first ? "" : ", ") + it;
    // The extra column is kept for the comma that closes a line when the list goes on below.
    if (!first && shown_width(line) + shown_width(piece) + 1 > cols) {
      out += line + ",\n";
      // The comma has gone to the end of the line before, so the item starts here without piece's
      // ", ". Continuation lines are indented two columns deeper.
      line = indent + "  " + it;
    } else {
      line += piece;
    }
    first = false;
  }
  return out + line + "\n";
}

}  // namespace

// Fills each line with as many words as fit and indents the lines after the first by two more
// columns. The result ends in a newline, even for empty text.
std::string wrap_words(const std::string& text, const std::string& indent, size_t cols) {
  std::string out, line = indent;
  // True while the line holds nothing but its indent: the next word then takes no space before it,
  // and may be cut if it is too long.
  bool fresh = true;
  size_t b = 0;
  while (b < text.size()) {
    // Splits at single spaces. Two spaces in a row yield an empty word, which still adds its space
    // to the line.
    size_t e = text.find(' ', b);
    if (e == std::string::npos) e = text.size();
    std::string word = text.substr(b, e - b);
    b = e + 1;
    if (!fresh && shown_width(line) + 1 + shown_width(word) > cols) {
      out += line + "\n";
      line = indent + "  ";
      fresh = true;
    }
    // A word longer than a whole line (a long path) is cut where the line ends.
    while (fresh && shown_width(line) + shown_width(word) > cols) {
      // The min keeps the room at one column or more when the indent alone fills the line, where a
      // plain unsigned subtraction would wrap around. With cols 80 and an indent of 4 the room is
      // 76.
      std::string head = shown_prefix(word, cols - std::min(cols - 1, shown_width(line)));
      // Nothing fits in the room left, for instance a character two columns wide in one column.
      // Without the break the word would never get shorter and the loop would not end.
      if (head.empty()) break;
      out += line + head + "\n";
      word = word.substr(head.size());
      line = indent + "  ";
    }
    line += (fresh ? "" : " ") + word;
    fresh = false;
  }
  return out + line + "\n";
}

namespace {

// Measures first and then picks one of two layouts: the aligned table, or one list per row when
// the table is wider than cols.
std::string render(const Table& t, const std::string& indent, size_t cols) {
  std::vector<size_t> w(t.head.size(), 0);
  for (size_t c = 0; c < t.head.size(); c++) {
    w[c] = shown_width(t.head[c]);
    for (const auto& r : t.rows) w[c] = std::max(w[c], shown_width(r[c]));
  }
  // Two blanks stand between columns, none before the first: an indent of 2 with widths 4, 5 and 6
  // makes 2 + 4 + 7 + 8 = 21.
  size_t total = indent.size();
  for (size_t c = 0; c < w.size(); c++) total += w[c] + (c ? 2 : 0);
  std::string out;
  if (total > cols) {
    // The first cell leads the line and loses its head, the others carry theirs, as in "node0:
    // total 10, free 4". Long rows are then wrapped by wrap_list().
    for (const auto& r : t.rows) {
      std::vector<std::string> items;
      for (size_t c = 1; c < r.size(); c++) items.push_back(t.head[c] + " " + r[c]);
      out += wrap_list(r[0] + ": ", items, indent, cols);
    }
    return out;
  }
  // Head and rows go through the same function, so they share widths and alignment. Padding at the
  // end of a line is removed.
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

// Takes kB: the factor is 1/1024, so 1536 gives "1.5".
std::string mib(int64_t kb) {
  char b[48];
  snprintf(b, sizeof b, "%.1f", (double)kb * 0.0009765625);
  return b;
}

std::string mib_value(const Value& v) { return v.known() ? mib(v.n) : value_text(v); }

// The 0 is a filler that is not printed, since value_text() shows a number for the known state
// alone.
std::string word_text(const Word& w) {
  return w.known() ? visible(w.text) : value_text(Value{w.state, 0});
}

// A figure derived from two values: "inconsistent" when both are known but contradict.
std::string derived_text(const Value& v, const Value& a, const Value& b) {
  return !v.known() && a.known() && b.known() ? "inconsistent" : value_text(v);
}

std::string percent_of(const Value& part, const Value& whole) {
  // Shows the state of whichever value is missing, the part's first when both are.
  if (!part.known() || !whole.known()) return value_text(part.known() ? whole : part);
  // Avoids dividing by zero for an empty pool or a limit of 0.
  if (whole.n <= 0) return "-";
  char b[32];
  snprintf(b, sizeof b, "%.1f %%", (double)part.n * 100.0 / (double)whole.n);
  return b;
}

// The ratio is a fraction, so 0.125 prints as "12.5 %". No ratio at all prints "-", which keeps it
// apart from a ratio of 0.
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

void pools_section(const Picture& pic, size_t cols, std::string* out) {
  *out += "Pools\n";
  // Filled while the table's rows are built but printed after the table, since it is a line of its
  // own and not a column.
  std::vector<std::string> headroom;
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
      // Free and reserved can both be known while no available figure could be derived from them.
      // That shows as "inconsistent", here and in the avail% cell.
      std::string avail_text = derived_text(avail, p.free, p.reserved);
      t.rows.push_back({size_name(p.size_kb), value_text(p.total), value_text(p.free),
                        value_text(p.reserved), value_text(p.surplus), value_text(p.overcommit),
                        derived_text(pool_used(p), p.total, p.free), avail_text,
                        avail.known() ? percent_of(avail, p.total) : avail_text});
      // Adds an entry for pools where this figure is known. It prints avail.n without a test of
      // its own, so it counts on avail being known whenever this is.
      Value with = pool_available_with_surplus(p);
      if (with.known())
        headroom.push_back(size_name(p.size_kb) + " " + std::to_string(with.n) + " (" +
                           std::to_string(avail.n) + " available + " +
                           std::to_string(surplus_room(p)) + " surplus)");
    }
    *out += render(t, "  ", cols);
  }
  if (!headroom.empty())
    *out += wrap_list("with surplus pages, if memory allows: ", headroom, "  ", cols);
  std::vector<std::string> items;
  for (const char* k : kMeminfoKeys) {
    Value v = meminfo_value(pic, k);
    // The meminfo fields that begin with these 10 characters count pages, so they get no kB. A
    // value that is not known shows its state without a unit.
    bool pages = std::string(k).compare(0, 10, "HugePages_") == 0;
    items.push_back(std::string(k) + " " + value_text(v) + (v.known() && !pages ? " kB" : ""));
  }
  *out += wrap_list("meminfo: ", items, "  ", cols);
}

void nodes_section(const Picture& pic, size_t cols, std::string* out) {
  *out += "\nNodes\n";
  Table t{{"node", "size", "total", "free", "surplus", "used"}, {}, 2};
  // Rows are gathered size by size here and regrouped by node further down.
  for (const Pool& p : pic.pools)
    for (const NodePool& n : p.nodes) {
      // pool_used() takes a Pool, so the node's total and free are lent to a temporary one. Its
      // other fields keep their initial values.
      Pool as_pool;
      as_pool.total = n.total;
      as_pool.free = n.free;
      t.rows.push_back({"node" + std::to_string(n.node), size_name(p.size_kb), value_text(n.total),
                        value_text(n.free), value_text(n.surplus),
                        derived_text(pool_used(as_pool), n.total, n.free)});
    }
  // Tells a system without a node directory from one whose nodes have no hugetlb pools.
  if (t.rows.empty()) {
    *out += pic.nodes_present ? "  no per-node hugetlb pools\n"
                              : "  not present (no sys/devices/system/node)\n";
    return;
  }
  // The shorter name goes first, so node2 comes before node10, which a plain string comparison
  // would reverse. The sort is stable, so the sizes of one node stay in the order of pic.pools.
  std::stable_sort(t.rows.begin(), t.rows.end(), [](const auto& a, const auto& b) {
    return a[0].size() != b[0].size() ? a[0].size() < b[0].size() : a[0] < b[0];
  });
  *out += render(t, "  ", cols);
  *out += wrap_words(
      "reserved and overcommit are kept per size only (Pools): the kernel has no per-node value",
      "  ", cols);
}

// A fallback ratio, marked when too few events stand behind it to judge.
std::string judged_ratio(const Rates& r, const std::optional<double>& ratio, int64_t events,
                         bool short_mark) {
  // The result is "50.0 %" when enough events back it, otherwise "50.0 % (too few to judge: 4)"
  // or, with short_mark, "50.0 % *". Without a ratio the "-" needs no mark.
  std::string t = ratio_text(ratio);
  if (!ratio || enough_events(r, events)) return t;
  return short_mark ? t + " *" : t + " (too few to judge: " + std::to_string(events) + ")";
}

// rates is null when there is no interval to compare. The rates, the fallback ratios and the
// table's last column are then left out.
void thp_section(const Picture& pic, const Rates* rates, size_t cols, std::string* out) {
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
                      "  ", cols);
    std::vector<std::string> k;
    // at() throws on a missing key, so whenever the settings are present the map must hold an
    // entry for each of kKhugepagedFiles, even for a file that could not be read.
    for (const char* name : kKhugepagedFiles)
      k.push_back(std::string(name) + " " + value_text(s.khugepaged.at(name)));
    *out += wrap_list("khugepaged: ", k, "  ", cols);
  }
  *out += wrap_list("usage MiB: ",
                    {"anon " + mib_value(meminfo_value(pic, "AnonHugePages")),
                     "shmem " + mib_value(meminfo_value(pic, "ShmemHugePages")),
                     "file " + mib_value(meminfo_value(pic, "FileHugePages")),
                     "shmem PMD-mapped " + mib_value(meminfo_value(pic, "ShmemPmdMapped")),
                     "file PMD-mapped " + mib_value(meminfo_value(pic, "FilePmdMapped"))},
                    "  ", cols);
  // The state of the compact_stall entry speaks for the whole file here, with a default Value when
  // the map has no such entry.
  if (!pic.vmstat_ok) {
    *out +=
        "  counters: " +
        value_text(pic.vmstat.count("compact_stall") ? pic.vmstat.at("compact_stall") : Value{}) +
        " (proc/vmstat)\n";
  } else {
    std::vector<std::string> c;
    for (const auto& [k, v] : pic.vmstat) c.push_back(visible(k) + " " + value_text(v));
    *out += wrap_list("counters: ", c, "  ", cols);
  }
  if (rates) {
    char secs[32];
    snprintf(secs, sizeof secs, "%.1f s", rates->seconds);
    // Counters that did not rise are dropped to keep the list short. If that drops all of them,
    // "all 0" shows that rates were taken.
    std::vector<std::string> r;
    for (const auto& [k, v] : rates->per_second)
      if (v > 0) r.push_back(visible(k) + " " + rate_text(v));
    if (r.empty()) r.push_back("all 0");
    *out += wrap_list(std::string("rates per second over ") + secs + ": ", r, "  ", cols);
    std::vector<std::string> f;
    for (const FallbackPair& fp : kFallbackPairs)
      f.push_back(
          std::string(fp.label) + " " +
          judged_ratio(*rates, rates->fallback_ratio.at(fp.id), events_of(*rates, fp.id), false));
    *out += wrap_list("fallback ratio: ", f, "  ", cols);
  }
  // When the settings are missing too, the line above has already said that THP is not present, so
  // nothing is added.
  if (pic.thp_sizes.empty()) {
    *out += s.present ? "  multi-size THP: not present\n" : "";
    return;
  }
  // These names are both the keys looked up in each size's stats and the source of the heads. The
  // heads renamed below by index depend on this order.
  static const char* const kCols[] = {"anon_fault_alloc", "anon_fault_fallback", "nr_anon",
                                      "shmem_alloc"};
  Table t{{"size", "enabled"}, {}, 2};
  for (const char* c : kCols) t.head.push_back(c);
  t.head[2] = "fault_alloc";  // the anon_ prefix costs columns the table does not have
  t.head[3] = "fault_fallback";
  if (rates) t.head.push_back("fallback");
  bool marked = false;
  for (const ThpSize& z : pic.thp_sizes) {
    std::vector<std::string> row{size_name(z.size_kb), word_text(z.enabled)};
    // A counter the kernel does not offer for this size prints the text of a default Value, so the
    // row keeps its full number of cells.
    for (const char* c : kCols) {
      auto it = z.stats.find(c);
      row.push_back(it == z.stats.end() ? value_text(Value{}) : value_text(it->second));
    }
    if (rates) {
      auto it = rates->size_fallback_ratio.find(z.size_kb);
      row.push_back(
          it == rates->size_fallback_ratio.end()
              ? "-"
              : judged_ratio(*rates, it->second, size_events_of(*rates, z.size_kb), true));
      // The short mark ends the cell in "*", so the last character tells whether the footnote is
      // needed. The cell is never empty, as it holds at least "-".
      marked |= row.back().back() == '*';
    }
    t.rows.push_back(row);
  }
  *out += "  multi-size THP (every counter of stats/ is in --json):\n";
  *out += render(t, "  ", cols);
  // marked is set under rates alone, so the pointer is not null here.
  if (marked)
    *out += wrap_words("* too few faults in the interval to judge (below --min-faults " +
                           std::to_string(rates->min_faults) + ")",
                       "  ", cols);
}

// What the scan cost: "452 processes read, 1 walked, 451 skipped; walking took 0.4 ms".
std::string process_cost_text(const Picture& pic) {
  char took[32];
  // Nanoseconds to milliseconds: 400000 prints as "0.4".
  snprintf(took, sizeof took, "%.1f", (double)pic.process_walk_ns / 1e6);
  int64_t skipped = pic.processes_seen - pic.processes_walked;
  return std::to_string(pic.processes_seen) +
         (pic.processes_seen == 1 ? " process read, " : " processes read, ") +
         std::to_string(pic.processes_walked) + " walked, " + std::to_string(skipped) +
         " skipped; walking took " + took + " ms";
}

// A finding's line wrapped, its closing "(reason)" kept whole where it fits a line: the
// spaces inside it are held as \x01 (visible text has no control byte) until the wrap is done.
std::string wrap_finding(const std::string& text, const std::string& indent, size_t cols) {
  // Has to come before the \x01 bytes are put in, as visible() would not leave a control byte as
  // it is.
  std::string t = visible(text);
  // Searches from the end, so that a bracket earlier in the sentence keeps its spaces as places to
  // break.
  size_t open = t.rfind(" (");
  // The 2 is the extra indent wrap_words() gives a continuation line. A reason too long for such a
  // line keeps its spaces, as it would otherwise be one huge word and be cut in the middle. The
  // space before the bracket also stays a place to break.
  if (!t.empty() && t.back() == ')' && open != std::string::npos &&
      shown_width(t) - open < cols - indent.size() - 2)
    std::replace(t.begin() + (long)open + 1, t.end(), ' ', '\x01');
  std::string out = wrap_words(t, indent, cols);
  std::replace(out.begin(), out.end(), '\x01', ' ');
  return out;
}

std::string plural_processes(int64_t n) {
  return std::to_string(n) + (n == 1 ? " process" : " processes");
}

// With the reservation scan: a "reserved MiB" column, each process's untouched reserved pages.
void add_reserved_column(const Picture& pic, std::vector<std::string>* head,
                         std::vector<std::vector<std::string>>* rows) {
  if (!pic.reservations_scanned) return;
  head->push_back("reserved MiB");
  // Rows and processes are matched by index alone, so the rows must stand in the order of
  // pic.processes, with none added or sorted in between.
  for (size_t i = 0; i < rows->size(); i++)
    (*rows)[i].push_back(mib(reserved_total_kb(pic.processes[i])));
}

void processes_section(const Picture& pic, int top, size_t cols, std::string* out) {
  *out += "\nProcesses\n";
  // The reasons for having no table are told apart in turn: not asked for, not possible, not
  // needed, and nothing found. The first two leave at once, as there are no scan figures to add.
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
      // A kernel name is at most 15 bytes: 60 columns when every byte is escaped.
      std::string name = shown_prefix(visible(p.name), 64);
      t.rows.push_back({std::to_string(p.pid), name, mib(p.hugetlb_kb), mib(p.thp_kb)});
    }
    // The pid column reads best right-aligned, the name left: both by hand.
    size_t wp = 3, wn = 4;
    // A pid is plain digits, so its byte count is its width, while a name needs shown_width().
    // Both widths start at the length of their heads.
    for (const auto& r : t.rows) {
      wp = std::max(wp, r[0].size());
      wn = std::max(wn, shown_width(r[1]));
    }
    // Table can align just its leading columns left, so pid and name are padded here and joined
    // into one cell. In the list layout that joined cell becomes the lead of the line.
    Table shown{{pad_left("pid", wp) + "  " + pad_right("name", wn), "hugetlb MiB", "THP MiB"}, {}};
    for (const auto& r : t.rows)
      shown.rows.push_back({pad_left(r[0], wp) + "  " + pad_right(r[1], wn), r[2], r[3]});
    add_reserved_column(pic, &shown.head, &shown.rows);
    *out += render(shown, "  ", cols);
  }
  *out += unexplained_reserved_line(pic);
  int64_t exited = 0;
  // Each process that exited adds 1. What remains of unreadable_processes is taken as refused: 5
  // unreadable with 2 exited leaves 3.
  for (const UnreadProcess& u : pic.unread_processes) exited += u.exited;
  int64_t refused = pic.unreadable_processes - exited;
  if (exited > 0) *out += "  " + plural_processes(exited) + " exited during the scan\n";
  if (refused > 0)
    *out += wrap_words(plural_processes(refused) + " could not be read" +
                           (pic.unread_processes.empty() ? "" : " (--explain says which)"),
                       "  ", cols);
  if (pic.walk_stop_unsure)
    *out +=
        "  walks stopped at AnonHugePages, which counts a THP shared after a fork in each "
        "sharer:\n    a smaller holder may be missing\n";
  if (!pic.processes_skipped) *out += "  " + process_cost_text(pic) + "\n";
}

// A byte value in MiB, or the value's state.
std::string mib_bytes(const Value& v) { return v.known() ? mib(v.n / 1024) : value_text(v); }

// Gives text such as "v2 /sys/fs/cgroup (memory, hugetlb)".
std::string hierarchy_text(const CgroupHierarchy& h) {
  std::string c = h.memory && h.hugetlb ? "memory, hugetlb" : h.memory ? "memory" : "hugetlb";
  return "v" + std::to_string(h.version) + " " + visible(h.path) + " (" + c + ")";
}

// An unreadable figure earns a row, since it may hide use, while absent figures and zeros do not.
bool worth_a_row(const GroupHugetlb& h) {
  for (const Value* v : {&h.usage, &h.reserved, &h.hits})
    if (!v->absent() && !(v->known() && v->n == 0)) return true;
  // A limit is worth showing even when nothing has been charged against it.
  return h.limit.known() || h.limit.state == Value::State::unreadable;
}

void groups_section(const Picture& pic, const Rates* rates, size_t cols, std::string* out) {
  const CgroupGroups& g = pic.groups;
  if (!g.walked || g.hierarchies.empty()) return;
  std::vector<std::string> hs;
  for (const CgroupHierarchy& h : g.hierarchies) hs.push_back(hierarchy_text(h));
  *out += "\nGroups\n" + wrap_list("hierarchies: ", hs, "  ", cols);
  char secs[32] = "";
  if (rates) snprintf(secs, sizeof secs, "hits in %.1f s", rates->seconds);
  Table hugetlb{
      {"group", "size", "usage MiB", "reserved MiB", "limit MiB", "limit%", "hits"}, {}, 2};
  if (rates) hugetlb.head.push_back(secs);
  Table thp{{"group", "anon MiB", "file MiB", "shmem MiB"}, {}};
  if (rates) thp.head.push_back("faults/s");
  for (const Cgroup& c : g.list) {
    // Keeps the last 45 bytes behind "...", 48 in all, because the end of a path is what tells
    // groups apart. The cut comes before visible(), so it cannot split an escape.
    std::string name =
        visible(c.name.size() > 48 ? "..." + c.name.substr(c.name.size() - 45) : c.name);
    // Points into the map held by rates, and stays null without rates or when the group has no
    // entry there.
    const GroupRate* gr = nullptr;
    if (rates)
      if (auto it = rates->groups.find(c.name); it != rates->groups.end()) gr = &it->second;
    for (const GroupHugetlb& h : c.hugetlb) {
      if (!worth_a_row(h)) continue;
      std::vector<std::string> row{name,
                                   cgroup_size_name(h.size_kb),
                                   mib_bytes(h.usage),
                                   mib_bytes(h.reserved),
                                   h.unlimited ? "unlimited" : mib_bytes(h.limit),
                                   h.unlimited ? "-" : percent_of(h.usage, h.limit),
                                   value_text(h.hits)};
      // gr is tested before the iterator is compared, so the default iterator made for a null gr
      // is never used. No entry prints "-" and not 0.
      if (rates) {
        auto it = gr ? gr->hits.find(h.size_kb) : std::map<int64_t, int64_t>::const_iterator{};
        row.push_back(gr && it != gr->hits.end() ? std::to_string(it->second) : "-");
      }
      hugetlb.rows.push_back(row);
    }
    // Where anon_thp is absent but total_rss_huge is there, the latter fills the "anon MiB"
    // column.
    bool v1 = c.anon_thp.absent() && !c.total_rss_huge.absent();
    const Value& anon = v1 ? c.total_rss_huge : c.anon_thp;
    bool any = false;
    for (const Value* v : {&anon, &c.file_thp, &c.shmem_thp})
      any |= !v->absent() && !(v->known() && v->n == 0);
    // -1 stands for no rate and prints as "-", while a measured 0 prints as "0.00". A group that
    // holds nothing now is still listed if it took THP faults in the interval.
    double faults = gr && gr->thp_faults_per_second ? *gr->thp_faults_per_second : -1;
    if (!any && !(faults > 0)) continue;
    std::vector<std::string> row{name, mib_bytes(anon), mib_bytes(c.file_thp),
                                 mib_bytes(c.shmem_thp)};
    if (rates) row.push_back(faults >= 0 ? rate_text(faults) : "-");
    thp.rows.push_back(row);
  }
  if (hugetlb.rows.empty() && thp.rows.empty()) {
    *out += "  no group holds huge pages or has a hugetlb limit hit\n";
  } else {
    if (!hugetlb.rows.empty()) *out += "  hugetlb:\n" + render(hugetlb, "  ", cols);
    if (!thp.rows.empty()) *out += "  THP:\n" + render(thp, "  ", cols);
  }
  std::string tail = std::to_string(g.seen) + (g.seen == 1 ? " group read, " : " groups read, ") +
                     std::to_string(g.list.size()) + " listed";
  if (g.vanished > 0)
    tail += ", " + std::to_string(g.vanished) + (g.vanished == 1 ? " group" : " groups") +
            " gone while read";
  if (g.depth_limited)
    tail += ", groups deeper than " + std::to_string(kMaxGroupDepth) + " levels not read";
  if (g.count_limited)
    tail += ", walk stopped at " + std::to_string(kMaxGroups) + " groups per hierarchy";
  *out += "  " + tail + "\n";
}

}  // namespace

// Returns at most n lines in the order of pic.groups.list, each a name cut to fit followed by its
// figures.
std::vector<std::string> group_lines(const Picture& pic, const Rates* rates, size_t n,
                                     size_t columns) {
  std::vector<std::string> out;
  for (const Cgroup& c : pic.groups.list) {
    if (out.size() >= n) break;
    // thp starts as all the group's huge memory, and the hugetlb part is taken off after the loop.
    int64_t hugetlb = 0, thp = c.huge_bytes, hits = 0, interval = 0;
    // Shown when it is 0 or more, so a group whose sizes all give a negative percentage gets no
    // "of limit" text.
    double highest = -1;
    for (const GroupHugetlb& h : c.hugetlb) {
      if (h.usage.known()) hugetlb += h.usage.n;
      if (h.hits.known()) hits += h.hits.n;
      highest = std::max(highest, group_limit_percent(h));
    }
    // What is left is THP: 6 MiB of huge_bytes with 4 MiB of hugetlb use leaves 2 MiB. This relies
    // on huge_bytes including the usage summed above.
    thp -= hugetlb;
    if (rates)
      if (auto it = rates->groups.find(c.name); it != rates->groups.end())
        for (const auto& kv : it->second.hits) interval += kv.second;
    char figures[160];
    // len is where the next piece starts. snprintf returns the length it wanted to write, so the
    // buffer has to stay large enough for all the pieces together.
    int len = snprintf(figures, sizeof figures, "  hugetlb %s MiB", mib(hugetlb / 1024).c_str());
    if (highest >= 0)
      len += snprintf(figures + len, sizeof figures - len, " (%.0f %% of limit)", highest);
    len += snprintf(figures + len, sizeof figures - len, "  THP %s MiB  hits %lld",
                    mib(thp / 1024).c_str(), (long long)hits);
    if (rates) snprintf(figures + len, sizeof figures - len, " (+%lld)", (long long)interval);
    std::string name = visible(c.name);
    // The name gets what the figures leave: 80 columns with 44 of figures make 36. In a very
    // narrow window it still gets 4, enough for "..." and one byte, and the line then runs over.
    size_t room = columns > strlen(figures) + 4 ? columns - strlen(figures) : 4;
    if (name.size() > room) name = "..." + name.substr(name.size() - (room - 3));
    out.push_back(name + figures);
  }
  return out;
}

// The one place where a missing value gets its words. Many cells of the report go through it, so a
// change here shows across the tables.
std::string value_text(const Value& v) {
  switch (v.state) {
    case Value::State::known: return std::to_string(v.n);
    case Value::State::unreadable: return "unreadable";
    case Value::State::absent: break;
  }
  return "not present";
}

// Sections are appended to one string in reading order and the findings come last, in the order
// the caller gives them. All but the pools, nodes, THP and process sections may add nothing at
// all, apart from the findings, which say "none".
std::string text_report(const Picture& pic, const Rates* rates, const std::vector<Finding>& f,
                        int top, size_t cols) {
  std::string out = "olvix-stat: " + visible(pic.root) + " at " + iso_time(pic.time_unix);
  if (pic.captured)
    out += " (captured" + (pic.kernel.empty() ? "" : ", kernel " + visible(pic.kernel)) + ")";
  out += "\n\n";
  pools_section(pic, cols, &out);
  nodes_section(pic, cols, &out);
  readiness_section(pic, cols, &out);
  thp_section(pic, rates, cols, &out);
  processes_section(pic, top, cols, &out);
  groups_section(pic, rates, cols, &out);
  out += "\nFindings\n";
  if (f.empty()) out += "  none\n";
  for (const Finding& x : f) out += wrap_finding(x.text, "  ", cols);
  return out;
}

// The way in for other source files, as Table and render() are local to this one. Rows must match
// head in length.
std::string render_table(const std::vector<std::string>& head,
                         const std::vector<std::vector<std::string>>& rows, size_t left,
                         const std::string& indent, size_t cols) {
  return render(Table{head, rows, left}, indent, cols);
}

std::string explain_text(const std::vector<Finding>& f, const Picture& pic, size_t cols) {
  std::string out;
  if (f.empty()) out = "no findings\n";
  // The finding starts at the margin and its reason follows indented, wrapped as a separate
  // paragraph.
  for (const Finding& x : f)
    out += wrap_finding(x.text, "", cols) + wrap_words("why: " + x.why, "  ", cols);
  if (pic.unread_processes.empty()) return out;
  out += "\nprocesses not read:\n";
  for (const UnreadProcess& u : pic.unread_processes) {
    std::string line = "pid " + std::to_string(u.pid);
    if (!u.name.empty()) line += " (" + visible(u.name) + ")";
    // A process that ended by itself is told apart from one that refused a read. For the latter
    // the file is named with its error, or with "unreadable" when no error text was kept.
    if (u.exited)
      line += ": exited during the scan";
    else
      line += ": " + u.file + " " + (u.error.empty() ? "unreadable" : visible(u.error));
    out += wrap_words(line, "  ", cols);
  }
  return out;
}
