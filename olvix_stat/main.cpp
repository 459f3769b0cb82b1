// The program entry of olvix-stat: the options, then one report, a watch or a check.
#include <cstdio>
#include <string>

#include "olvix_stat/exporter.h"
#include "olvix_stat/options.h"

int main(int argc, char** argv) {
  StatOptions opts;
  std::string error;
  bool check_mode = false;
  for (int i = 1; i < argc; i++) check_mode |= std::string(argv[i]) == "--check";
  if (!parse_stat_options(argc, argv, &opts, &error)) {
    fprintf(stderr, "error: %s\n%s", error.c_str(), stat_usage_text().c_str());
    return check_mode ? 3 : 2;
  }
  if (opts.help) {
    fputs(stat_usage_text().c_str(), stdout);
    return 0;
  }
  if (opts.version) {
    fputs(stat_version_text().c_str(), stdout);
    return 0;
  }
  if (exporter_mode(opts)) return run_exporter(opts);
  return 0;
}
