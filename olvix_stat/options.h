// The command line of olvix-stat: its options as one table of rows (name, argument, help,
// what the value sets), the parsed options, and the usage text built from the table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "olvix_stat/report/rates.h"

// An available-pages threshold: pages, or a percentage of the pool's total with '%'.
struct Threshold {
  bool set = false;
  bool percent = false;
  double value = 0;
};

struct StatOptions {
  std::string root = "/";
  int top = 10;
  double interval = 0;  // seconds between the two readings of a report; 0: one reading
  bool json = false;
  double watch = 0;  // seconds between reports; 0: one report
  // Repeated readings walk each process's smaps_rollup at most once in this many seconds
  // (its top processes every reading).
  double process_refresh = 60;
  bool check = false;
  bool explain = false;
  std::string capture_dir;
  bool capture_processes = false;
  Threshold warn_available, crit_available;
  int64_t size_kb = 0;  // --size: the one pool the available thresholds apply to; 0: all
  double warn_fallback = -1, crit_fallback = -1;  // percent; -1: not set
  // --warn-grow, --crit-grow: pages of --size allocatable now without compaction; -1: not set
  int warn_grow = -1, crit_grow = -1;
  int node = -1;      // --node: the one node the grow thresholds apply to; -1: summed over nodes
  bool live = false;  // the view on the terminal, every --watch S seconds (2 by default)
  int min_faults =
      (int)kDefaultMinFaults;  // the fewest faults in an interval a fallback ratio is judged by
  int groups = 10;             // control groups shown; 0 skips the walk
  double warn_group_limit = -1, crit_group_limit = -1;  // percent of a hugetlb limit; -1: not set
  bool help = false, version = false;
  // The exporter's outputs (their rows join the table with the exporter).
  bool prometheus = false;
  std::string textfile;
  std::string listen;
  // --stalls: seconds traced (0: no trace), the allocation hook left out, one process only.
  double stalls = 0;
  bool stalls_no_alloc = false;
  int pid = 0;
};

// One row of the option table. `arg` is null for a flag; apply gets the value (null for a
// flag) and returns false with *error set when the value is wrong.
struct OptionRow {
  const char* name;  // "--json"
  const char* arg;   // "S", "DIR", or nullptr
  const char* help;  // one or more lines for --help, without the option column
  std::function<bool(StatOptions& o, const char* value, std::string* error)> apply;
};

const std::vector<OptionRow>& option_table();

// Parses argv (both "--opt VALUE" and "--opt=VALUE"); false with *error on a usage error.
// Checks the combinations as well (e.g. --crit-fallback without --check).
bool parse_stat_options(int argc, char** argv, StatOptions* out, std::string* error);

// The whole --help text: synopsis, options, then the definitions of what is shown.
std::string stat_usage_text();

// What a usage error prints on stderr: "error: <error>" and where the help is, two lines.
std::string usage_error_text(const std::string& error);

// The bare version ("1.0.0"), and the --version line ("olvix-stat 1.0.0\n").
const char* stat_version();
std::string stat_version_text();
