// Rendering a picture as Prometheus metrics. A family whose values were all absent or
// unreadable is left out whole; an unreadable file shows in olvix_scrape_errors instead.
#include "olvix_stat/export/metrics.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string_view>

#include "olvix_stat/options.h"
#include "olvix_stat/report/readiness.h"

namespace {

// Label values are UTF-8 with \\, \" and \n escaped; a byte that is not part of valid UTF-8
// (a process name cut in the middle of a character) becomes U+FFFD, as in the JSON document.
// How many bytes at v's start go out as they are: ASCII with nothing to escape.
size_t plain_prefix(std::string_view v) {
  // Built once, on the first call. Bytes from 0x80 up keep the false they start with, so a
  // multi-byte character ends the plain run and goes through the full check in append_label_value.
  // Tabs and other control bytes count as plain.
  static const auto plain = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x80; ++c) t[c] = c != '\\' && c != '"' && c != '\n';
    return t;
  }();
  // The index must be cast to unsigned char: where char is signed, a byte such as 0xC3 would index
  // the table with a negative number.
  size_t n = 0;
  while (n < v.size() && plain[(unsigned char)v[n]]) ++n;
  // A result equal to v.size() means the whole value can be copied as it stands, which is what
  // Family::labels tests; an empty value passes too.
  return n;
}

}  // namespace

// Copies the plain run in one append, then walks the rest so that each step either emits one whole
// valid character, escaped where needed, or replaces exactly one byte.
void append_label_value(std::string* out, std::string_view v) {
  size_t plain = plain_prefix(v);
  out->append(v.data(), plain);
  size_t i = plain;
  while (i < v.size()) {
    unsigned char c = (unsigned char)v[i];
    // The lead byte gives the length: 0xC3 means 2, 0xE2 means 3, 0xF0 means 4. A continuation
    // byte on its own (0x80 to 0xBF) and anything from 0xF8 up get 0 and are refused.
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xe  ? 3
                 : (c >> 3) == 0x1e ? 4
                                    : 0;
    // The length check comes first so that the loop below never reads past the end of v: a name
    // cut after E2 82 asks for 3 bytes with 2 left and is refused here.
    bool ok = len > 0 && i + len <= v.size();
    for (size_t k = 1; ok && k < len; ++k) ok = ((unsigned char)v[i + k] >> 6) == 0x2;
    if (ok && len > 1) {
      // overlong forms and surrogates are not valid UTF-8 either
      unsigned cp = len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
      // C3 A9 gives (3 << 6) | 0x29 = 0xE9, which is accepted; C0 AF gives 0x2F, which fits in one
      // byte and so fails the two-byte minimum of 0x80. F4 90 80 80 gives 0x110000, just past the
      // last code point.
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | ((unsigned char)v[i + k] & 0x3f);
      ok = (len == 2 && cp >= 0x80) || (len == 3 && cp >= 0x800 && (cp < 0xd800 || cp > 0xdfff)) ||
           (len == 4 && cp >= 0x10000 && cp <= 0x10ffff);
    }
    if (!ok) {
      *out += "\xEF\xBF\xBD";
      // Steps over the refused byte alone, so the bytes after it are judged afresh: a valid
      // character right behind a broken one survives, and E2 82 at the end of a name gives two
      // replacement characters.
      ++i;
      continue;
    }
    if (c == '\\')
      *out += "\\\\";
    else if (c == '"')
      *out += "\\\"";
    else if (c == '\n')
      *out += "\\n";
    else
      out->append(v.data() + i, len);
    i += len;
  }
}

namespace {

using Labels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Checks no bounds: the caller must have s.size() bytes free at p, which Family::labels ensures by
// counting them in need first.
char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// One family: HELP and TYPE before its first series only, so an empty family prints nothing.
struct Family {
  // Several families share this string and may be declared together, but each must be filled
  // completely before the next one writes: series are appended at the end, and the text format
  // wants all lines of a metric in one group.
  std::string* out;
  std::string_view name;
  const char* type;
  const char* help;
  bool started = false;

  // Called by integer and real just before they write a series. value gets as far as integer only
  // with a number to print, so a family whose values all drop out never reaches this.
  void head() {
    if (started) return;
    started = true;
    *out += "# HELP ";
    *out += name;
    *out += ' ';
    *out += help;
    *out += "\n# TYPE ";
    *out += name;
    *out += ' ';
    *out += type;
    *out += '\n';
  }
  void labels(const Labels& ls) {
    // Plain values, the usual case, are copied in place in one step.
    size_t need = name.size() + 2;
    bool plain = true;
    for (const auto& l : ls) {
      // The 4 covers the separator, the equals sign and two quotes; the 2 added to the name covers
      // the closing brace and one spare byte. For olvix_thp_bytes{kind="anon"} need is 15 + 2 + 4
      // + 4 + 4 = 29 and 28 bytes are written.
      need += l.first.size() + l.second.size() + 4;
      plain = plain && plain_prefix(l.second) == l.second.size();
    }
    if (plain) {
      // The old length is kept as an offset and the pointer taken only after the resize, which may
      // move the buffer.
      size_t at = out->size();
      out->resize(at + need);
      char* p = put(&(*out)[at], name);
      char sep = '{';
      for (const auto& l : ls) {
        *p++ = sep;
        sep = ',';
        p = put(p, l.first);
        p = put(p, "=\"");
        p = put(p, l.second);
        *p++ = '"';
      }
      if (ls.size() > 0) *p++ = '}';
      // Cuts off what need counted but the copy did not use; without this the string would keep
      // stray NUL bytes in front of the value.
      out->resize((size_t)(p - out->data()));
      return;
    }
    *out += name;
    // Reached only when some value needs escaping, hence with at least one label, so the braces
    // need no test for an empty list. Escaping can lengthen a value (a bad byte becomes three), so
    // need is no upper bound here and the string grows by appending.
    char sep = '{';
    for (const auto& l : ls) {
      *out += sep;
      sep = ',';
      *out += l.first;
      *out += "=\"";
      append_label_value(out, l.second);
      *out += '"';
    }
    *out += '}';
  }
  void integer(const Labels& ls, int64_t v) {
    head();
    labels(ls);
    // The longest int64_t takes 20 characters with its minus sign, 22 with the space and the
    // newline. The limit given to to_chars holds one byte back for that newline.
    char buf[24];
    buf[0] = ' ';
    char* end = std::to_chars(buf + 1, buf + sizeof buf - 1, v).ptr;
    *end++ = '\n';
    out->append(buf, (size_t)(end - buf));
  }
  // A value that was read; absent and unreadable ones give no series.
  void value(const Labels& ls, const Value& v, int64_t scale = 1) {
    if (!v.known()) return;
    // A product that does not fit in 64 bits gives no series rather than a wrapped number, and
    // since head has not run yet it does not start the family either.
    int64_t scaled;
    if (__builtin_mul_overflow(v.n, scale, &scaled)) return;
    integer(ls, scaled);
  }
  void real(const Labels& ls, double v) {
    head();
    labels(ls);
    // Nine significant digits with sign and exponent stay under 20 characters, so the line is
    // never cut and keeps its newline.
    char buf[64];
    snprintf(buf, sizeof buf, " %.9g\n", v);
    *out += buf;
  }
};

// Labels holds only views, so the string returned here must live as long as the list: built inside
// the call's argument it lasts until the call returns, but a Labels kept in a variable would be
// left pointing at freed text. 2048 kB becomes "2097152".
std::string bytes_label(int64_t size_kb) { return std::to_string(size_kb * 1024); }

// With position 0, rfind tries a match at the start only and does not search the rest of s.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// What the buddy allocator could hand out now, at most after compaction, and how fragmented
// each zone is, for each huge page size (report/readiness.h).
void readiness_families(const Picture& pic, std::string* out) {
  Readiness r = compute_readiness(pic);
  Family allocatable{out, "olvix_allocatable_pages", "gauge",
                     "Pages of each huge page size the buddy allocator could hand out now on "
                     "each node without compaction, keeping its zones above the low watermark."};
  Family bound{out, "olvix_compaction_bound_pages", "gauge",
               "At most this many pages of each size after compaction on each node: free "
               "pages and movable pageblocks (free memory alone beyond the largest order); an "
               "upper bound."};
  Family frag{out, "olvix_fragmentation_index", "gauge",
              "The kernel's fragmentation index of each size's order per zone: -1 when a free "
              "block of that order exists, else 0 to 1, towards 1 when a failure would be due "
              "to fragmentation rather than lack of memory."};
  // The sizes are walked once per family instead of once for all three, which keeps each family's
  // series together under its own HELP and TYPE.
  for (const SizeReadiness& s : r.sizes)
    for (const NodeReadiness& n : s.nodes)
      allocatable.value({{"node", std::to_string(n.node)}, {"size", bytes_label(s.size_kb)}},
                        n.above_low);
  for (const SizeReadiness& s : r.sizes)
    for (const NodeReadiness& n : s.nodes)
      bound.value({{"node", std::to_string(n.node)}, {"size", bytes_label(s.size_kb)}},
                  n.compaction_bound);
  // The index is held in thousandths: 500 is written as 0.5 and -1000 as -1.
  for (const SizeReadiness& s : r.sizes)
    for (const NodeReadiness& n : s.nodes)
      for (const ZoneReadiness& z : n.zones)
        frag.real(
            {{"node", std::to_string(n.node)}, {"zone", z.zone}, {"size", bytes_label(s.size_kb)}},
            (double)z.fragmentation_index / 1000.0);
}

// The control groups read (the top --groups N and those with limit hits or near a limit), one
// family per figure so that a sum over cgroup or size means something.
void cgroup_families(const Picture& pic, std::string* out) {
  const std::vector<Cgroup>& list = pic.groups.list;
  struct Figure {
    const char* name;
    const char* type;
    const char* help;
    Value GroupHugetlb::*field;
  };
  static const Figure figures[] = {
      {"olvix_cgroup_hugetlb_usage_bytes", "gauge",
       "Hugetlb memory charged to each control group by page size, bytes (its children's "
       "included).",
       &GroupHugetlb::usage},
      {"olvix_cgroup_hugetlb_reserved_bytes", "gauge",
       "Hugetlb memory reserved by each control group's mappings by page size, bytes.",
       &GroupHugetlb::reserved},
      {"olvix_cgroup_hugetlb_limit_bytes", "gauge",
       "Each control group's hugetlb limit by page size, bytes (no series when unlimited).",
       &GroupHugetlb::limit},
      {"olvix_cgroup_hugetlb_limit_hits_total", "counter",
       "Hugetlb allocations refused by a control group's limit by page size (v2 events max, "
       "v1 failcnt).",
       &GroupHugetlb::hits},
  };
  // Each pass makes a new Family, so every figure gets its own HELP and TYPE, and the member
  // pointer picks the field to print.
  for (const Figure& f : figures) {
    Family fam{out, f.name, f.type, f.help};
    for (const Cgroup& c : list)
      for (const GroupHugetlb& h : c.hugetlb)
        fam.value({{"cgroup", c.name}, {"size", bytes_label(h.size_kb)}}, h.*f.field);
  }
  Family thp{out, "olvix_cgroup_thp_bytes", "gauge",
             "Transparent huge pages charged to each control group by kind, bytes (v1: anon is "
             "total_rss_huge)."};
  for (const Cgroup& c : list) {
    // Decided for each group by whether anon_thp is absent. One that exists but could not be read
    // is not absent: it is passed on and gives no series, instead of falling back to the v1
    // figure.
    bool v1 = c.anon_thp.absent();
    thp.value({{"cgroup", c.name}, {"kind", "anon"}}, v1 ? c.total_rss_huge : c.anon_thp);
    thp.value({{"cgroup", c.name}, {"kind", "file"}}, c.file_thp);
    thp.value({{"cgroup", c.name}, {"kind", "shmem"}}, c.shmem_thp);
  }
  Family faults{out, "olvix_cgroup_thp_faults_total", "counter",
                "THP page faults of each control group (memory.stat thp_fault_alloc)."};
  for (const Cgroup& c : list) faults.value({{"cgroup", c.name}}, c.thp_fault_alloc);
}

}  // namespace

std::string prometheus_text(const Picture& pic, double scrape_seconds, double process_seconds) {
  std::string out;
  // Only a starting capacity to save reallocations; longer texts grow past it.
  out.reserve(16384);

  // One family per state of a pool: summing a family over size or node means something.
  struct PoolFamily {
    const char* name;
    const char* help;
    // A function rather than a member pointer, because the available pages are computed from two
    // fields. The lambdas capture nothing and so convert to plain function pointers.
    Value (*of)(const Pool&);
  };
  const PoolFamily pool_families[] = {
      {"olvix_hugetlb_pool_pages",
       "Huge pages in each size's pool, surplus pages included (nr_hugepages).",
       [](const Pool& p) { return p.total; }},
      {"olvix_hugetlb_free_pages",
       "Huge pages of each size's pool not in use (free_hugepages); reserved pages count as free.",
       [](const Pool& p) { return p.free; }},
      {"olvix_hugetlb_reserved_pages",
       "Free huge pages of each size's pool promised to mappings that have not touched them yet "
       "(resv_hugepages).",
       [](const Pool& p) { return p.reserved; }},
      {"olvix_hugetlb_surplus_pages",
       "Huge pages of each size's pool above its persistent pages, allocated by overcommit "
       "(surplus_hugepages).",
       [](const Pool& p) { return p.surplus; }},
      {"olvix_hugetlb_available_pages",
       "Huge pages of each size's pool a new mapping can still get without the pool growing: "
       "free - reserved.",
       pool_available},
      {"olvix_hugetlb_overcommit_pages",
       "How many surplus pages each size's pool may grow by (nr_overcommit_hugepages).",
       [](const Pool& p) { return p.overcommit; }}};
  for (const PoolFamily& f : pool_families) {
    Family family{&out, f.name, "gauge", f.help};
    for (const Pool& p : pic.pools) family.value({{"size", bytes_label(p.size_kb)}}, f.of(p));
  }

  struct NodeFamily {
    const char* name;
    const char* help;
    // A member pointer is enough here, since each node figure is a stored field.
    Value NodePool::*of;
  };
  const NodeFamily node_families[] = {
      {"olvix_hugetlb_node_pool_pages",
       "Huge pages of each size's pool on each NUMA node, surplus pages included (the node's "
       "nr_hugepages).",
       &NodePool::total},
      {"olvix_hugetlb_node_free_pages",
       "Huge pages of each size's pool on each NUMA node not in use (the node's free_hugepages).",
       &NodePool::free},
      {"olvix_hugetlb_node_surplus_pages",
       "Surplus huge pages of each size's pool on each NUMA node (the node's surplus_hugepages).",
       &NodePool::surplus}};
  for (const NodeFamily& f : node_families) {
    Family family{&out, f.name, "gauge", f.help};
    for (const Pool& p : pic.pools)
      for (const NodePool& n : p.nodes)
        family.value({{"node", std::to_string(n.node)}, {"size", bytes_label(p.size_kb)}}, n.*f.of);
  }

  // The PMD-mapped amounts are parts of shmem and file, so they have their own family.
  Family thp_bytes{&out, "olvix_thp_bytes", "gauge",
                   "Memory in transparent huge pages by kind (anon, shmem, file), bytes."};
  // Each pair is the kind label and the meminfo key it is read from. The scale of 1024 turns kB
  // into bytes, so 2048 is written as 2097152.
  for (const auto& k : {std::pair<const char*, const char*>{"anon", "AnonHugePages"},
                        {"shmem", "ShmemHugePages"},
                        {"file", "FileHugePages"}})
    thp_bytes.value({{"kind", k.first}}, meminfo_value(pic, k.second), 1024);
  Family pmd_mapped{&out, "olvix_thp_pmd_mapped_bytes", "gauge",
                    "Shmem and file transparent huge pages mapped by page-middle-directory entries "
                    "(ShmemPmdMapped, FilePmdMapped), bytes: parts of olvix_thp_bytes."};
  for (const auto& k :
       {std::pair<const char*, const char*>{"shmem", "ShmemPmdMapped"}, {"file", "FilePmdMapped"}})
    pmd_mapped.value({{"kind", k.first}}, meminfo_value(pic, k.second), 1024);

  // The event label drops the four characters of the prefix: thp_fault_alloc becomes
  // event="fault_alloc".
  Family thp_events{&out, "olvix_thp_events_total", "counter",
                    "Transparent huge page events of /proc/vmstat (its thp_* lines)."};
  for (const auto& kv : pic.vmstat)
    if (starts_with(kv.first, "thp_"))
      thp_events.value({{"event", std::string_view(kv.first).substr(4)}}, kv.second);

  Family compaction{
      &out, "olvix_compaction_events_total", "counter",
      "Direct compaction events of /proc/vmstat (compact_stall, compact_success, compact_fail)."};
  // substr(8) removes "compact_", so compact_stall becomes event="stall". A key added to
  // kCompactKeys needs that prefix too; substr throws on one shorter than 8 characters.
  for (const char* key : kCompactKeys)
    compaction.value({{"event", std::string_view(key).substr(8)}}, value_at(pic.vmstat, key));

  // The stats folder holds counters and, on newer kernels, nr_* gauges: nr_anon is its own
  // family, the other gauges have none.
  Family mthp_events{&out, "olvix_mthp_events_total", "counter",
                     "Multi-size THP events of each size (the counter files of its stats folder)."};
  for (const ThpSize& t : pic.thp_sizes)
    for (const auto& kv : t.stats)
      if (!is_mthp_gauge(kv.first))
        mthp_events.value({{"size", bytes_label(t.size_kb)}, {"event", kv.first}}, kv.second);
  Family mthp_anon{&out, "olvix_mthp_anon_pages", "gauge",
                   "Anonymous multi-size THP pages of each size in use (stats/nr_anon)."};
  for (const ThpSize& t : pic.thp_sizes)
    mthp_anon.value({{"size", bytes_label(t.size_kb)}}, value_at(t.stats, "nr_anon"));

  Family setting{&out, "olvix_thp_setting", "gauge",
                 "The chosen word of each THP setting file (1 for that value)."};
  // Captures the family by reference so that its HELP and TYPE are written once across all the
  // calls below. Only the current word has a series: after a change the former word's series
  // disappears and does not go to 0.
  auto word = [&setting](const std::string& name, const Word& w) {
    if (w.known()) setting.integer({{"setting", name}, {"value", w.text}}, 1);
  };
  word("enabled", pic.thp.enabled);
  word("defrag", pic.thp.defrag);
  word("shmem_enabled", pic.thp.shmem_enabled);
  // The size is spelled in kB inside the setting name, unlike the size label in bytes: 64 gives
  // "hugepages-64kB/enabled".
  for (const ThpSize& t : pic.thp_sizes)
    word("hugepages-" + std::to_string(t.size_kb) + "kB/enabled", t.enabled);

  readiness_families(pic, &out);

  Family process{&out, "olvix_process_hugepage_bytes", "gauge",
                 "Huge-page memory of the processes holding the most (hugetlb and THP), bytes."};
  for (const ProcessUsage& p : pic.processes) {
    // Held in a variable because the label lists of several calls below view it.
    std::string pid = std::to_string(p.pid);
    process.value({{"pid", pid}, {"name", p.name}, {"kind", "hugetlb"}},
                  Value::known_as(p.hugetlb_kb), 1024);
    process.value({{"pid", pid}, {"name", p.name}, {"kind", "thp"}}, Value::known_as(p.thp_kb),
                  1024);
    // Without a scan of reservations the series is left out, so that an unmeasured amount is not
    // taken for 0.
    if (pic.reservations_scanned)
      process.value({{"pid", pid}, {"name", p.name}, {"kind", "reserved"}},
                    Value::known_as(reserved_total_kb(p)), 1024);
  }

  Family age{&out, "olvix_process_scan_age_seconds", "gauge",
             "Seconds since each listed process's smaps_rollup gave its THP figures (0: walked "
             "in this scrape)."};
  for (const ProcessUsage& p : pic.processes)
    age.real({{"pid", std::to_string(p.pid)}, {"name", p.name}}, p.age_s);

  Family duration{&out, "olvix_scrape_duration_seconds", "gauge",
                  "How long reading the kernel's files took for this scrape."};
  duration.real({}, scrape_seconds);
  // A negative value, the default argument, means the caller has no split to report. The
  // kernel_files phase is the remainder: 0.5 s in all with 0.3 s for processes leaves 0.2 s. It is
  // held at 0 should the separately measured scan exceed the total.
  if (process_seconds >= 0) {
    Family phase{&out, "olvix_scrape_phase_seconds", "gauge",
                 "How long each phase of this scrape took: the kernel's system-wide files, and "
                 "the process scan (status and smaps_rollup of each process)."};
    phase.real({{"phase", "kernel_files"}}, std::max(0.0, scrape_seconds - process_seconds));
    phase.real({{"phase", "processes"}}, process_seconds);
  }
  Family errors{&out, "olvix_scrape_errors", "gauge",
                "1 for each file that exists but could not be read or parsed in this scrape."};
  // Two errors on one path would give two series with the same labels, which Prometheus does not
  // accept, so each path is written once. The set's size is also the count below, so both sources
  // of errors must be entered before it is taken.
  std::set<std::string> seen;
  for (const ReadError& e : pic.errors)
    if (seen.insert(e.path).second) errors.integer({{"source", e.path}}, 1);
  // pagetypeinfo is root's only: without root it is not read, and not noted as an error
  if (pic.zones.pagetypeinfo == Value::State::unreadable && seen.insert("proc/pagetypeinfo").second)
    errors.integer({{"source", "proc/pagetypeinfo"}}, 1);
  Family error_sources{&out, "olvix_scrape_error_sources", "gauge",
                       "How many files could not be read or parsed in this scrape (the series of "
                       "olvix_scrape_errors); 0 when none."};
  // Written even when the count is 0, so a scrape without errors still shows this family while
  // olvix_scrape_errors is missing.
  error_sources.integer({}, (int64_t)seen.size());
  Family build{&out, "olvix_build_info", "gauge",
               "The version of olvix-stat as a label; always 1."};
  build.integer({{"version", stat_version()}}, 1);
  cgroup_families(pic, &out);
  return out;
}

std::string scrape_prometheus(const ReadOptions& opts, KeptReading* kept) {
  // The steady clock is not moved by changes to the system time. The interval ends before
  // rendering, so it covers the reading alone.
  auto start = std::chrono::steady_clock::now();
  // Declared outside the conditional so that pic can refer to it until the text is done. With
  // kept, pic refers to kept->pic without a copy; the next scrape rewrites that picture and
  // nothing here locks it, so one kept serves one scrape at a time.
  Picture fresh;
  const Picture& pic = kept ? read_picture_kept(opts, kept) : (fresh = read_picture(opts));
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return prometheus_text(pic, took.count(), (double)pic.process_scan_ns / 1e9);
}
