// The text report: the sections Pools, Nodes, Transparent huge pages, Processes, Groups
// (when a cgroup hierarchy holds memory or hugetlb) and Findings, at most 100 columns, numbers
// right-aligned; and the --explain text.
#pragma once

#include <string>
#include <vector>

#include "olvix_stat/report/findings.h"
#include "olvix_stat/model.h"
#include "olvix_stat/report/rates.h"

constexpr size_t kReportColumns = 100;
constexpr size_t kNarrowestColumns = 80;

// rates null: counters only.
std::string text_report(const Picture& pic, const Rates* rates, const std::vector<Finding>& f,
                        int top, size_t cols = kReportColumns);

// Each finding followed by an indented line saying why it matters; then the processes the
// scan could not read, each with its pid, name and what happened.
std::string explain_text(const std::vector<Finding>& f, const Picture& pic,
                         size_t cols = kReportColumns);

// Text broken at spaces into lines of at most cols columns, the first indented by indent,
// the others by two more spaces; a word longer than a line is cut.
std::string wrap_words(const std::string& text, const std::string& indent, size_t cols);

// A value as the report writes it: the number, "not present" or "unreadable".
std::string value_text(const Value& v);

// The first n listed control groups, one line each for a terminal view (the live view's few
// lines): the name, hugetlb MiB with the highest use of a limit, THP MiB, the limit hits (and
// those of the interval with rates); names cut so that a line takes at most `columns`.
std::vector<std::string> group_lines(const Picture& pic, const Rates* rates, size_t n,
                                     size_t columns);
// A table as the report writes it: the first `left` columns words, the rest numbers.
std::string render_table(const std::vector<std::string>& head,
                         const std::vector<std::vector<std::string>>& rows, size_t left,
                         const std::string& indent, size_t cols = kReportColumns);

// "2024-05-01T12:00:00Z"
std::string iso_time(int64_t unix_seconds);
