// Findings: the conditions of a picture that people running huge pages want to be told
// about, each as one line of text and one line on why it matters and what to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "olvix_stat/model.h"
#include "olvix_stat/report/rates.h"

struct Finding {
  std::string id;    // stable name for JSON: "low_available", "surplus", ...
  std::string text;  // one line
  std::string why;   // one line for --explain
};

// rates is null without an interval: the fallback findings then need two readings.
std::vector<Finding> find_findings(const Picture& pic, const Rates* rates);

// Above this share of fallbacks among THP allocations over an interval, a finding.
constexpr double kFallbackFindingRatio = 0.10;

// "2048kB (2 MiB)"; the kernel's name of a size and its human form.
std::string size_name(int64_t kb);
std::string human_size(int64_t kb);  // "2 MiB", "1 GiB", "64 KiB"
// "1 page", "8 pages".
std::string count_text(int64_t n, const char* one, const char* many);
