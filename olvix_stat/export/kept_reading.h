// The exporter's kept reading: the table of kernel files it keeps open, the last picture, and
// the plan its last whole reading bound while reading, which reads the same files again into
// the same fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "olvix_stat/model.h"
#include "olvix_stat/read/file_cache.h"
#include "olvix_stat/read/picture.h"
#include "olvix_stat/read/process_walk.h"
#include "olvix_stat/read/source.h"

// When every folder of the last whole reading lists what it listed then, the next reading
// reads only the same files again into the same picture, each kept file with one pread; a
// folder that lists otherwise or an error makes a whole reading instead, and a new plan from it.
struct KeptReading {
  KernelFileCache files;      // the kept files and folders, for the life of the reading
  ProcessSchedule processes;  // the process scan's walks (opts.schedule points here)
  Picture pic;
  ReadPlan plan;  // of the last whole reading; its steps point into pic
  bool planned = false;
  // The files of the last whole reading that no reader bound to a field: a reader that does
  // not bind what it reads (its tests fail on any).
  std::vector<std::string> unbound;
  int64_t whole_readings = 0, rereadings = 0;

  KeptReading() = default;
  KeptReading(const KeptReading&) = delete;
  KeptReading& operator=(const KeptReading&) = delete;
};

// Brings kept->pic up to date, for the same opts each time, and returns it: the same picture
// read_picture(opts) would give.
const Picture& read_picture_kept(const ReadOptions& opts, KeptReading* kept);
