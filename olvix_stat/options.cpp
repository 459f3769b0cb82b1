// The option table of olvix-stat, its parser and the usage text built from the table. A new
// option is one row here (and its field in StatOptions).
#include "olvix_stat/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "olvix_stat/export/http_endpoint.h"
#include "olvix_stat/read/common.h"
#include "olvix_stat/report/visible.h"
#include "olvix_stat/read/mounts.h"

#ifndef OLVIX_STAT_VERSION
#define OLVIX_STAT_VERSION "1.0.0"
#endif

namespace {

// Seconds: a positive decimal number up to a day.
bool parse_seconds(const char* v, double* out, std::string* error, const char* name) {
  char* end = nullptr;
  errno = 0;
  double d = strtod(v, &end);
  if (!*v || *end || errno || !std::isfinite(d) || d <= 0 || d > 86400) {
    *error = std::string(name) + " wants seconds above 0 and at most 86400, not '" + v + "'";
    return false;
  }
  *out = d;
  return true;
}

bool parse_percent(const char* v, double* out, std::string* error, const char* name) {
  char* end = nullptr;
  errno = 0;
  double d = strtod(v, &end);
  if (end && *end == '%') end++;
  if (!*v || *end || errno || !std::isfinite(d) || d < 0 || d > 100) {
    *error = std::string(name) + " wants a percentage from 0 to 100, not '" + v + "'";
    return false;
  }
  *out = d;
  return true;
}

bool parse_threshold(const char* v, Threshold* t, std::string* error, const char* name) {
  size_t n = strlen(v);
  bool percent = n > 0 && v[n - 1] == '%';
  std::string digits(v, percent ? n - 1 : n);
  char* end = nullptr;
  errno = 0;
  double d = strtod(digits.c_str(), &end);
  bool whole = percent || digits.find_first_not_of("0123456789") == std::string::npos;
  if (digits.empty() || *end || errno || !std::isfinite(d) || d < 0 || !whole ||
      (percent && d > 100)) {
    *error =
        std::string(name) + " wants a number of pages or a percentage (e.g. 10%), not '" + v + "'";
    return false;
  }
  *t = Threshold{true, percent, d};
  return true;
}

// "2048kB", "2M", "1G", "2097152kB" (kB, as the kernel names its sizes, or a pagesize option).
bool parse_size(const char* v, int64_t* out, std::string* error) {
  std::string s = v;
  int64_t kb = -1;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, "kB") == 0)
    kb = parse_size_folder("hugepages-" + s);
  else if (!s.empty() && s.back() != 'k' && s.back() != 'K' &&
           s.find_first_not_of("0123456789") != std::string::npos)
    kb = parse_pagesize_option(s);
  if (kb <= 0) {
    *error = std::string("--size wants a page size such as 2048kB or 1G, not '") + v + "'";
    return false;
  }
  *out = kb;
  return true;
}

bool parse_count(const char* v, int* out, std::string* error, const char* name) {
  char* end = nullptr;
  errno = 0;
  long n = strtol(v, &end, 10);
  if (!*v || *end || errno || n < 0 || n > 100000 || !isdigit((unsigned char)*v)) {
    *error = std::string(name) + " wants a whole number from 0 to 100000, not '" + v + "'";
    return false;
  }
  *out = (int)n;
  return true;
}

std::vector<OptionRow> make_table() {
  return {
      {"--root", "DIR",
       "read the kernel's files under DIR instead of /\n(a folder made by --capture)",
       [](StatOptions& o, const char* v, std::string* e) {
         if (!*v) return *e = "--root wants a folder", false;
         o.root = v;
         return true;
       }},
      {"--top", "N",
       "list the N processes holding the most huge-page memory\n"
       "(default 10; 0 skips the process scan)",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_count(v, &o.top, e, "--top");
       }},
      {"--groups", "N",
       "list the N control groups holding the most\n"
       "huge-page memory (default 10; 0 skips the walk)",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_count(v, &o.groups, e, "--groups");
       }},
      {"--interval", "S",
       "take two readings S seconds apart and add rates\n"
       "and fallback ratios",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_seconds(v, &o.interval, e, "--interval");
       }},
      {"--json", nullptr, "print one JSON document instead of text\n(one per line with --watch)",
       [](StatOptions& o, const char*, std::string*) { return o.json = true; }},
      {"--watch", "S", "report again every S seconds, with rates,\nuntil SIGINT or SIGTERM",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_seconds(v, &o.watch, e, "--watch");
       }},
      {"--live", nullptr,
       "show the picture on the terminal, read again every\n"
       "2 s (--watch S: every S seconds, 0.5 to 60); keys:\n"
       "q quit, ? help, space pause, + - period, n nodes,\n"
       "h t p m sort processes, f freeze their order,\n"
       "Up Down Enter a process's NUMA nodes, Esc back;\n"
       "with --stalls S a Stalls section (S unused)",
       [](StatOptions& o, const char*, std::string*) { return o.live = true; }},
      {"--explain", nullptr, "print only the findings, each with why it matters",
       [](StatOptions& o, const char*, std::string*) { return o.explain = true; }},
      {"--check", nullptr, "run as a monitoring plugin: one status line, exit 0 to 3",
       [](StatOptions& o, const char*, std::string*) { return o.check = true; }},
      {"--warn-available", "N[%]",
       "with --check: WARNING when a pool's available\n"
       "pages are below N (or below N % of its total);\n"
       "default 10%",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_threshold(v, &o.warn_available, e, "--warn-available");
       }},
      {"--crit-available", "N[%]",
       "with --check: CRITICAL likewise; default: when\n"
       "none is available of a pool that has pages",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_threshold(v, &o.crit_available, e, "--crit-available");
       }},
      {"--size", "SIZE",
       "with --check: the one page size (e.g. 2048kB)\n"
       "the available thresholds apply to; default:\n"
       "every size whose total is above 0",
       [](StatOptions& o, const char* v, std::string* e) { return parse_size(v, &o.size_kb, e); }},
      {"--warn-fallback", "P",
       "with --check: WARNING when a THP fault fallback\n"
       "ratio over the interval is above P percent\n"
       "(interval 5 s by default)",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_percent(v, &o.warn_fallback, e, "--warn-fallback");
       }},
      {"--crit-fallback", "P", "with --check: CRITICAL likewise",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_percent(v, &o.crit_fallback, e, "--crit-fallback");
       }},
      {"--warn-grow", "N",
       "with --check and --size: WARNING when fewer than N\n"
       "pages of that size could be allocated now without\n"
       "compaction (free blocks above the low watermark,\n"
       "summed over nodes)",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_count(v, &o.warn_grow, e, "--warn-grow");
       }},
      {"--crit-grow", "N", "with --check and --size: CRITICAL likewise",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_count(v, &o.crit_grow, e, "--crit-grow");
       }},
      {"--node", "K", "with --warn-grow or --crit-grow: node K only",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_count(v, &o.node, e, "--node");
       }},
      {"--process-refresh", "S",
       "with --watch or the exporter: walk each process's\n"
       "page tables at most every S seconds, the top\n"
       "processes every reading (default 60)",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_seconds(v, &o.process_refresh, e, "--process-refresh");
       }},
      {"--min-faults", "N",
       "judge a fallback ratio (finding, threshold) only\n"
       "over at least N faults in the interval; fewer\n"
       "are shown as too few to judge (default 100)",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_count(v, &o.min_faults, e, "--min-faults");
       }},
      {"--warn-group-limit", "P",
       "with --check: WARNING when a control group uses\n"
       "above P percent of one of its hugetlb limits",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_percent(v, &o.warn_group_limit, e, "--warn-group-limit");
       }},
      {"--crit-group-limit", "P", "with --check: CRITICAL likewise",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_percent(v, &o.crit_group_limit, e, "--crit-group-limit");
       }},
      {"--capture", "DIR", "copy every file read into DIR under the same\npaths, for --root",
       [](StatOptions& o, const char* v, std::string* e) {
         if (!*v) return *e = "--capture wants a folder", false;
         o.capture_dir = v;
         return true;
       }},
      {"--capture-processes", nullptr, "with --capture: copy the process files too",
       [](StatOptions& o, const char*, std::string*) { return o.capture_processes = true; }},
      {"--prometheus", nullptr, "print the metrics once in Prometheus's text format",
       [](StatOptions& o, const char*, std::string*) { return o.prometheus = true; }},
      {"--textfile", "PATH",
       "write the metrics to PATH atomically, for\n"
       "node_exporter's textfile collector (again every\n"
       "S seconds with --watch S)",
       [](StatOptions& o, const char* v, std::string* e) {
         if (!*v) return *e = "--textfile wants a file name", false;
         o.textfile = v;
         return true;
       }},
      {"--listen", "[ADDR:]PORT",
       "serve the metrics over HTTP at /metrics; ADDR is\n"
       "127.0.0.1 unless given (0.0.0.0:9717 for every\n"
       "interface); the default port is 9717 (the\n"
       "systemd unit's)",
       [](StatOptions& o, const char* v, std::string* e) {
         ListenAddress a;
         if (!parse_listen_address(v, &a, e)) return *e = "--listen " + *e, false;
         o.listen = v;
         return true;
       }},
      {"--stalls", "S",
       "trace allocation stalls for S seconds (direct\n"
       "compaction and reclaim, THP fault outcomes,\n"
       "hugetlb pool growth) per process; needs root;\n"
       "with --watch W a report each W seconds; with\n"
       "--listen, or --live (its Stalls section), the\n"
       "programs stay attached (S unused)",
       [](StatOptions& o, const char* v, std::string* e) {
         return parse_seconds(v, &o.stalls, e, "--stalls");
       }},
      {"--stalls-no-alloc", nullptr,
       "with --stalls: leave the huge page allocations'\n"
       "end untraced (no THP outcomes, hugetlb pages or\n"
       "slow-path times; cheaper)",
       [](StatOptions& o, const char*, std::string*) { return o.stalls_no_alloc = true; }},
      {"--pid", "P", "with --stalls: trace only process P",
       [](StatOptions& o, const char* v, std::string* e) {
         int pid = 0;
         if (!parse_count(v, &pid, e, "--pid") || pid == 0)
           return *e = std::string("--pid wants a process id, not '") + v + "'", false;
         o.pid = pid;
         return true;
       }},
      {"--help", nullptr, "print this help and exit",
       [](StatOptions& o, const char*, std::string*) { return o.help = true; }},
      {"--version", nullptr, "print the version and exit",
       [](StatOptions& o, const char*, std::string*) { return o.version = true; }},
  };
}

const OptionRow* find_row(const std::string& name) {
  for (const OptionRow& r : option_table())
    if (name == r.name) return &r;
  return nullptr;
}

bool check_combinations(StatOptions* o, std::string* error) {
  if (o->live) {
    if (o->json || o->check || o->explain || o->interval > 0 || !o->capture_dir.empty() ||
        o->prometheus || !o->textfile.empty() || !o->listen.empty())
      return *error =
                 "--live draws on the terminal: it does not go with --json, --check, --explain, "
                 "--interval, --capture, --prometheus, --textfile or --listen",
             false;
    if (o->watch > 0 && (o->watch < 0.5 || o->watch > 60))
      return *error = "--live refreshes every 0.5 to 60 seconds: --watch S in that range", false;
  }
  bool check_only = o->warn_available.set || o->crit_available.set || o->size_kb ||
                    o->warn_fallback >= 0 || o->crit_fallback >= 0 || o->warn_group_limit >= 0 ||
                    o->crit_group_limit >= 0;
  if (check_only && !o->check)
    return *error = "--warn-*, --crit-* and --size belong to --check", false;
  bool grow = o->warn_grow >= 0 || o->crit_grow >= 0;
  if (grow && !o->check) return *error = "--warn-grow and --crit-grow belong to --check", false;
  if (grow && !o->size_kb) return *error = "--warn-grow and --crit-grow need --size", false;
  if (o->node >= 0 && !grow) return *error = "--node goes with --warn-grow or --crit-grow", false;
  if (o->check && (o->watch > 0 || o->json || o->explain || !o->capture_dir.empty()))
    return *error = "--check does not go with --watch, --json, --explain or --capture", false;
  if (o->explain && o->json) return *error = "--explain prints text, not --json", false;
  if (o->capture_processes && o->capture_dir.empty())
    return *error = "--capture-processes needs --capture DIR", false;
  if (o->watch > 0 && !o->capture_dir.empty())
    return *error = "--capture takes one reading: it does not go with --watch", false;
  if (o->watch > 0 && o->interval > 0)
    return *error = "--watch gives rates between its own readings: drop --interval", false;
  int outputs = (int)o->prometheus + (int)!o->textfile.empty() + (int)!o->listen.empty();
  if (outputs > 1) return *error = "choose one of --prometheus, --textfile and --listen", false;
  if (outputs == 1 &&
      (o->json || o->check || o->explain || o->interval > 0 || !o->capture_dir.empty()))
    return *error =
               "--prometheus, --textfile and --listen do not go with --json, --check, "
               "--explain, --interval or --capture",
           false;
  if (o->watch > 0 && (o->prometheus || !o->listen.empty()))
    return *error =
               "--watch goes with --textfile; --prometheus prints once and --listen reads at each "
               "scrape",
           false;
  if ((o->stalls_no_alloc || o->pid) && o->stalls == 0)
    return *error = "--stalls-no-alloc and --pid belong to --stalls", false;
  if (o->stalls > 0 && (o->check || o->explain || o->interval > 0 || !o->capture_dir.empty() ||
                        o->prometheus || !o->textfile.empty()))
    return *error =
               "--stalls does not go with --check, --explain, --interval, --capture, "
               "--prometheus or --textfile",
           false;
  if (o->check && o->interval == 0 && (o->warn_fallback >= 0 || o->crit_fallback >= 0))
    o->interval = 5;
  return true;
}

}  // namespace

const std::vector<OptionRow>& option_table() {
  static const std::vector<OptionRow> table = make_table();
  return table;
}

bool parse_stat_options(int argc, char** argv, StatOptions* out, std::string* error) {
  StatOptions o;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "-h") arg = "--help";
    std::string name = arg, value;
    bool inline_value = false;
    if (size_t eq = arg.find('='); arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    const OptionRow* row = find_row(name);
    if (!row) {
      *error = arg.compare(0, 1, "-") == 0 ? "unknown option '" + arg + "'"
                                           : "unexpected argument '" + arg + "'";
      return false;
    }
    if (!row->arg && inline_value) return *error = name + " takes no value", false;
    if (row->arg && !inline_value) {
      if (i + 1 >= argc) return *error = name + " wants a value (" + row->arg + ")", false;
      value = argv[++i];
    }
    if (!row->apply(o, row->arg ? value.c_str() : nullptr, error)) return false;
  }
  if (o.help || o.version) {
    *out = o;
    return true;
  }
  if (!check_combinations(&o, error)) return false;
  *out = o;
  return true;
}

std::string usage_error_text(const std::string& error) {
  return "error: " + visible(error) + "\nTry 'olvix-stat --help' for more information.\n";
}

const char* stat_version() { return OLVIX_STAT_VERSION; }

std::string stat_version_text() { return std::string("olvix-stat ") + stat_version() + "\n"; }

std::string stat_usage_text() {
  std::string u =
      "usage: olvix-stat [OPTION]...\n"
      "Shows the huge-page memory of this Linux machine: the hugetlb pools of every\n"
      "page size and NUMA node, transparent huge pages (settings, usage, counters),\n"
      "the processes and control groups holding huge pages, and findings.\n"
      "\n"
      "Options:\n";
  for (const OptionRow& r : option_table()) {
    std::string head = std::string("  ") + r.name + (r.arg ? std::string(" ") + r.arg : "");
    std::string help = r.help;
    size_t b = 0;
    bool first = true;
    while (b <= help.size()) {
      size_t e = help.find('\n', b);
      if (e == std::string::npos) e = help.size();
      std::string col = first ? head : "";
      if (col.size() > 22) {  // at least two spaces before the text
        u += col + "\n";
        col.clear();
      }
      col.resize(24, ' ');
      u += col + help.substr(b, e - b) + "\n";
      first = false;
      b = e + 1;
    }
  }
  u += "\n"
       "Definitions (in pages of the pool's size unless said otherwise):\n"
       "  total       pages in the pool (nr_hugepages; surplus pages included)\n"
       "  free        pages not in use (free_hugepages); reserved pages count as free\n"
       "  reserved    pages promised to mappings that have not touched them yet\n"
       "              (resv_hugepages): no new mapping can get them\n"
       "  surplus     pages above the persistent pool, from the overcommit limit\n"
       "  overcommit  how far the pool may grow by surplus pages\n"
       "              (nr_overcommit_hugepages)\n"
       "  used        total - free (the figure olvix's window shows)\n"
       "  available   free - reserved of the persistent pool: the pages a new\n"
       "              mapping can still get without surplus pages\n"
       "  available with surplus\n"
       "              available + overcommit - surplus: what a new mapping may get\n"
       "              with surplus pages, if memory allows (where overcommit is set)\n"
       "  avail%      available as a percentage of total\n"
       "  fallback    a fallback ratio: delta fallback / (delta alloc + delta\n"
       "              fallback) between two readings, for page faults (thp_fault_*),\n"
       "              collapses (thp_collapse_alloc*), shmem/file allocations\n"
       "              (thp_file_*) and each multi-size THP size (anon_fault_*);\n"
       "              over fewer than --min-faults events \"too few to judge\"\n"
       "  Reserved and overcommit exist per size only: the kernel keeps no per-node\n"
       "  value. THP usage is in MiB: anon (AnonHugePages), shmem (ShmemHugePages),\n"
       "  file (FileHugePages), PMD-mapped shmem and file (ShmemPmdMapped,\n"
       "  FilePmdMapped). A process's hugetlb MiB is Shared_Hugetlb + Private_Hugetlb\n"
       "  of smaps_rollup (HugetlbPages of status without it); its THP MiB is\n"
       "  AnonHugePages + ShmemPmdMapped + FilePmdMapped. A value the kernel lacks\n"
       "  shows as \"not present\", one that cannot be read or parsed as\n"
       "  \"unreadable\"; both are null in JSON. Values that contradict each other\n"
       "  (free above total, reserved above free) are \"inconsistent\" and leave\n"
       "  out what is derived from them.\n"
       "\n"
       "Groups (the control groups of the cgroup hierarchies holding memory or\n"
       "hugetlb; the root is not a row; a group is named by its path below the\n"
       "hierarchy's root, e.g. system.slice/postgresql.service):\n"
       "  usage       hugetlb.<size>.current (v1 usage_in_bytes), MiB\n"
       "  reserved    hugetlb.<size>.rsvd.current (v1 rsvd.usage_in_bytes), MiB\n"
       "  limit       hugetlb.<size>.max (v1 limit_in_bytes); limit% is usage of it\n"
       "  hits        allocations refused by a limit: events \"max\" (its children's\n"
       "              included; events.local in JSON), v1 failcnt (the group's own)\n"
       "  THP         anon_thp, file_thp, shmem_thp of memory.stat (v1: anon is\n"
       "              total_rss_huge); faults/s is thp_fault_alloc over the interval\n"
       "  The kernel's v2 figures and v1's usage and total_rss_huge include the\n"
       "  group's children. The top --groups N by hugetlb + THP memory are listed,\n"
       "  then any other group with a limit hit or above 90 % of a hugetlb limit.\n"
       "\n"
       "Readiness (per node and size, from /proc/buddyinfo, zoneinfo, pagetypeinfo):\n"
       "  free now    naturally aligned free blocks of the size: a free block of\n"
       "              order o+k holds 2^k blocks of order o\n"
       "  above low   of them, what leaves each zone's free pages above its low\n"
       "              watermark\n"
       "  compaction  at most this many after compaction: the free pages and the\n"
       "              pages of movable pageblocks (pagetypeinfo, root only), an upper\n"
       "              bound; above the largest order free memory alone: only an\n"
       "              allocation attempt can tell; in --explain and --json only:\n"
       "              the kernel takes long over pagetypeinfo, so the plain report\n"
       "              and --check leave it unread; the exporter and --watch read it\n"
       "              at most once a minute\n"
       "  frag        the kernel's fragmentation index of the size's order in a zone:\n"
       "              -1 when a free block of the order exists, 0 without free\n"
       "              memory, else 1 - (1 + free/2^order) / free blocks, towards 1\n"
       "              when a failure would be due to fragmentation rather than\n"
       "              lack of memory\n"
       "  unusable    the share of free memory in blocks smaller than the size\n"
       "\n"
       "Exit status: 0 normally (also after SIGINT or SIGTERM in --watch), 1 when\n"
       "/proc/meminfo cannot be read, the --root folder does not exist or the\n"
       "--capture folder cannot be written, 2 for a usage error; with --check\n"
       "0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (a usage error included).\n";
  return u;
}
