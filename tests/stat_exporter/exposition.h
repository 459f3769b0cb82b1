// Reading the Prometheus text format back in tests: each sample line as a canonical series
// key (labels sorted by name, job and instance dropped) and its value.
#pragma once

#include <map>
#include <string>

namespace stat_test {

// name{a="1",b="2"} with the labels sorted; `series` as olvix-stat writes it (any order).
std::string canonical_key(const std::string& series);

// Key built from a name and labels (as Prometheus's API returns them); job and instance
// are left out.
std::string canonical_key(const std::string& name,
                          const std::map<std::string, std::string>& labels);

// Every sample of an exposition text; HELP/TYPE lines skipped. A line that does not parse
// gives a key starting with "unparsed:".
std::map<std::string, double> parse_exposition(const std::string& text);

// Erases the series whose values are measured times (olvix_scrape_duration_seconds and the
// phases of olvix_scrape_phase_seconds); the number erased.
size_t erase_timings(std::map<std::string, double>* series);

// The same map with its keys made canonical.
std::map<std::string, double> canonical(const std::map<std::string, double>& series);

}  // namespace stat_test
