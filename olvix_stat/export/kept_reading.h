// The exporter's kept reading: the last picture, its reading's log, and the plan that reads
// the same files again into the same picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "olvix_stat/model.h"
#include "olvix_stat/read/file_cache.h"
#include "olvix_stat/read/picture.h"
#include "olvix_stat/read/source.h"

// What the exporter keeps between scrapes: the last picture and how it was read. When every
// folder of the last whole reading lists what it listed then, the next reading reads only the
// same files again into the same picture, each kept file with one pread; a folder that lists
// otherwise, an error, or a file the plan does not cover makes a whole reading instead, and a
// new plan from it.
struct KeptReading {
  enum class Kind { number, word, meminfo, vmstat };
  struct Step {
    std::string rel;
    KernelFileCache::Kept* kept = nullptr;  // null: read by its path
    Kind kind = Kind::number;
    Value* number = nullptr;  // where in pic
    Word* word = nullptr;
  };
  Picture pic;
  ReadLog log;  // of the last whole reading
  std::vector<Step> steps;
  bool planned = false;
  int64_t whole_readings = 0, rereadings = 0;

  KeptReading() = default;
  KeptReading(const KeptReading&) = delete;  // the steps point into pic
  KeptReading& operator=(const KeptReading&) = delete;
};

// Brings kept->pic up to date, for the same opts each time, and returns it: the same picture
// read_picture(opts) would give.
const Picture& read_picture_kept(const ReadOptions& opts, KeptReading* kept);
