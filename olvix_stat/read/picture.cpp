// read_picture: the kernel's huge-page files under a root, one source after another, each
// optional. A folder that is missing is a feature the kernel lacks; a file that cannot be
// read or parsed is unreadable and noted in the picture's errors.
#include "olvix_stat/read/picture.h"

#include <time.h>

#include <utility>

#include "olvix_stat/read/buddyinfo.h"
#include "olvix_stat/read/capture.h"
#include "olvix_stat/read/cgroups.h"
#include "olvix_stat/read/common.h"
#include "olvix_stat/read/hugetlb.h"
#include "olvix_stat/read/meminfo.h"
#include "olvix_stat/read/mounts.h"
#include "olvix_stat/read/pagetypeinfo.h"
#include "olvix_stat/read/processes.h"
#include "olvix_stat/read/thp.h"
#include "olvix_stat/read/vmstat.h"
#include "olvix_stat/read/zoneinfo.h"

Source source_for(const ReadOptions& opts, Picture* pic, KernelFileCache* kept,
                  const ReadPlan* plan) {
  Source src = source_at(opts.root, plan);
  src.capture_dir = opts.capture_dir;
  src.errors = &pic->errors;
  src.kept = kept;
  return src;
}

void stamp(Picture* pic) {
  pic->time_unix = clock_ns(CLOCK_REALTIME) / 1000000000;
  pic->time_mono_ns = clock_ns(CLOCK_MONOTONIC);
}

void read_processes(Source& src, const ReadOptions& opts, Picture* pic) {
  if (opts.top <= 0) return;
  src.plan = nullptr;  // processes come and go: never part of a plan
  src.capture = opts.capture_processes;
  scan_processes(src, opts.top, pic, nullptr, opts.schedule, opts.process_memo);
}

void read_pagetypeinfo_as_asked(Source& src, const ReadOptions& opts, Picture* pic) {
  pic->zones.pagetypeinfo_skipped = !opts.pagetypeinfo;
  if (opts.pagetypeinfo) read_pagetypeinfo_kept(src, opts.pagetypeinfo_memo, pic);
}

void read_cgroups(Source& src, const ReadOptions& opts, Picture* pic) {
  GroupReadOptions g;
  g.top = opts.groups;
  g.keep_percent = opts.groups_keep_percent;
  g.metrics_only = opts.metrics_only;
  src.capture = true;
  read_groups(src, g, pic);
}

void read_picture_into(const ReadOptions& opts, KernelFileCache* kept, ReadPlan* plan,
                       Picture* pic) {
  *pic = Picture{};
  pic->root = opts.root;
  stamp(pic);
  Source src = source_for(opts, pic, kept);
  src.plan = plan;
  if (plan) {
    plan->sys_is_sysfs = src.sys_is_sysfs;
    plan->proc_is_procfs = src.proc_is_procfs;
  }
  read_meminfo(src, pic);
  read_hugetlb(src, pic);
  read_thp(src, opts.metrics_only, pic);
  read_vmstat(src, pic);
  // buddyinfo rebuilds the zones that zoneinfo and pagetypeinfo fill after it
  read_buddyinfo(src, pic);
  read_zoneinfo(src, pic);
  read_pagetypeinfo_as_asked(src, opts, pic);
  read_vm_settings(src, pic);
  if (!opts.metrics_only) read_mounts(src, pic);
  read_processes(src, opts, pic);
  for (ReadError& e : inconsistencies(*pic)) pic->errors.push_back(std::move(e));
  if (!opts.metrics_only) {
    src.plan = nullptr;  // the capture's own files are no kernel file of a plan
    read_capture_stamp(src, pic);
    if (!opts.capture_dir.empty() && !pic->captured) {
      src.capture = true;
      kernel_release(src);  // so that the capture holds the kernel it came from
    }
  }
  read_cgroups(src, opts, pic);
}

Picture read_picture(const ReadOptions& opts) {
  Picture pic;
  read_picture_into(opts, nullptr, nullptr, &pic);
  return pic;
}
