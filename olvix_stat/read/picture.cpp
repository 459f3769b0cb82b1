// read_picture: the kernel's huge-page files under a root, one source after another, each
// optional. A folder that is missing is a feature the kernel lacks; a file that cannot be
// read or parsed is unreadable and noted in the picture's errors.
#include "olvix_stat/read/picture.h"

#include <time.h>

#include <algorithm>
#include <utility>

#include "olvix_stat/read/capture.h"
#include "olvix_stat/read/hugetlb.h"
#include "olvix_stat/read/meminfo.h"
#include "olvix_stat/read/mounts.h"
#include "olvix_stat/read/processes.h"
#include "olvix_stat/read/thp.h"
#include "olvix_stat/read/vmstat.h"

namespace {

int64_t clock_ns(clockid_t id) {
  struct timespec ts;
  clock_gettime(id, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

}  // namespace

Source source_for(const ReadOptions& opts, Picture* pic, FolderFds* folders) {
  Source src;
  src.root = opts.root;
  src.capture_dir = opts.capture_dir;
  src.errors = &pic->errors;
  src.cache = opts.cache;
  src.folders = folders;
  return src;
}

void stamp(Picture* pic) {
  pic->time_unix = clock_ns(CLOCK_REALTIME) / 1000000000;
  pic->time_mono_ns = clock_ns(CLOCK_MONOTONIC);
}

void read_processes(Source& src, const ReadOptions& opts, Picture* pic) {
  if (opts.top <= 0) return;
  src.log = nullptr;  // processes come and go: never part of a plan
  src.capture = opts.capture_processes;
  scan_processes(src, opts.top, pic);
}

Picture read_picture_logged(const ReadOptions& opts, ReadLog* log) {
  Picture pic;
  pic.root = opts.root;
  stamp(&pic);
  FolderFds folders;
  Source src = source_for(opts, &pic, &folders);
  src.log = log;
  read_meminfo(src, &pic);
  read_pools(src, &pic);
  read_nodes(src, &pic);
  std::sort(pic.pools.begin(), pic.pools.end(),
            [](const Pool& a, const Pool& b) { return a.size_kb < b.size_kb; });
  read_thp(src, opts.metrics_only, &pic);
  read_vmstat(src, &pic);
  if (!opts.metrics_only) read_mounts(src, &pic);
  read_processes(src, opts, &pic);
  for (ReadError& e : inconsistencies(pic)) pic.errors.push_back(std::move(e));
  if (!opts.metrics_only) {
    read_capture_stamp(src, &pic);
    if (!opts.capture_dir.empty() && !pic.captured) {
      src.capture = true;
      kernel_release(src);  // so that the capture holds the kernel it came from
    }
  }
  return pic;
}

Picture read_picture(const ReadOptions& opts) { return read_picture_logged(opts, nullptr); }
