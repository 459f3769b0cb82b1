// The Prometheus text exposition of one picture: the olvix_* families, each with HELP and
// TYPE, sizes as a `size` label in bytes, and no series for a value that was not read.
#pragma once

#include <string>
#include <string_view>

#include "olvix_stat/export/kept_reading.h"

// The exposition text of pic; scrape_seconds is how long reading it took, process_seconds (when
// not negative) how much of it the process scan took: the olvix_scrape_phase_seconds family.
std::string prometheus_text(const Picture& pic, double scrape_seconds, double process_seconds = -1);

// Reads a fresh picture (or brings kept's up to date) and renders it, timing the reading: one
// scrape.
std::string scrape_prometheus(const ReadOptions& opts, KeptReading* kept = nullptr);

// Appends v as a label value: UTF-8 with \\, \" and \n escaped, an invalid byte as '?'.
void append_label_value(std::string* out, std::string_view v);
