// One reading of the kernel's huge-page files under a root into a Picture (model.h): each
// source's reader in turn (meminfo, the hugetlb pools and nodes, THP, vmstat, mounts, the
// processes, the control groups), and the pieces a kept reading (export/kept_reading.h) repeats.
#pragma once

#include <string>

#include "olvix_stat/model.h"
#include "olvix_stat/read/file_cache.h"
#include "olvix_stat/read/source.h"

struct ProcessMemo;
struct PagetypeinfoMemo;

struct ReadOptions {
  std::string root = "/";
  int top = 10;                    // processes kept; 0 skips the process scan
  std::string capture_dir;         // when set, every file read is copied under it
  bool capture_processes = false;  // the process files too
  // Only what the metrics show: khugepaged's files, use_zero_page, the hugetlbfs mounts and
  // the multi-size THP gauges but nr_anon are left unread (absent from the picture).
  bool metrics_only = false;
  // Repeated readings (exporter, --watch, --live): what the process scan keeps between them
  // (read/process_walk.h); null for one reading, which walks every process it must.
  struct ProcessSchedule* schedule = nullptr;
  ProcessMemo* process_memo = nullptr;  // a repeated reading's kept status files (processes.h)
  // proc/pagetypeinfo (the compaction bound) is read unless false; through the memo
  // (pagetypeinfo.h) at most once a minute when set
  bool pagetypeinfo = true;
  PagetypeinfoMemo* pagetypeinfo_memo = nullptr;
  int groups = 10;                  // control groups kept by rank; 0 skips the walk
  double groups_keep_percent = 90;  // a group above this % of a hugetlb limit is kept too
};

// Reads everything; never throws for the kernel's files, never prints.
Picture read_picture(const ReadOptions& opts);

// read_picture into *pic (afresh), through the reader's table of kept files (when set), noting
// in *plan (when set) every folder listed and every file read, bound to what it fills.
void read_picture_into(const ReadOptions& opts, KernelFileCache* kept, ReadPlan* plan,
                       Picture* pic);

// The source of one reading into pic under opts, through the table of kept files (when set);
// plan: the plan of an earlier reading under opts, which knows what the root's sys and proc are.
Source source_for(const ReadOptions& opts, Picture* pic, KernelFileCache* kept,
                  const ReadPlan* plan = nullptr);

// Sets pic's wall clock and monotonic times to now.
void stamp(Picture* pic);

// The process scan of opts.top processes (none for 0), never noted in src.plan.
void read_processes(Source& src, const ReadOptions& opts, Picture* pic);

// pagetypeinfo as opts ask: on its own schedule, never noted in src.plan.
void read_pagetypeinfo_as_asked(Source& src, const ReadOptions& opts, Picture* pic);

// The walk of the control groups (none for opts.groups 0), never noted in src.plan.
void read_cgroups(Source& src, const ReadOptions& opts, Picture* pic);
