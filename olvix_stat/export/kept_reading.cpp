// read_picture_kept: the plan of the last whole reading, repeated while every folder lists
// what it listed then; anything else makes a whole reading and a new plan.
#include "olvix_stat/export/kept_reading.h"

#include <poll.h>

#include "olvix_stat/read/common.h"

namespace {

bool mount_table_moved(int fd) {
  pollfd p{fd, POLLPRI, 0};
  return poll(&p, 1, 0) != 0;
}

bool lists_as_before(Source& src, const ReadPlan::Folder& f) {
  if (f.kept) return relist_kept(*f.kept) && f.kept->listing == f.listing;
  std::vector<std::string> names;
  return list_folder(src, f.rel, &names) == f.state && names == f.names;
}

// The plan's steps into k->pic; false (and pic half done) when a folder lists otherwise or
// anything could not be read as before.
bool reread(const ReadOptions& opts, KeptReading* k) {
  Picture& pic = k->pic;
  pic.errors.clear();
  Source src = source_for(opts, &pic, &k->files, &k->plan);
  for (const ReadPlan::Folder& f : k->plan.folders)
    if (!lists_as_before(src, f)) return false;
  stamp(&pic);
  std::string text;
  for (const ReadPlan::Step& st : k->plan.steps) {
    // The kernel's mount table says by poll whether it changed since the last look: while it
    // has not, the picture keeps what the last reading took from it.
    if (st.kept && st.kept->procfs && st.kept->fd >= 0 && st.rel == "proc/mounts" &&
        !mount_table_moved(st.kept->fd))
      continue;
    Value::State s = st.kept && read_kept(*st.kept, kMaxFileBytes, &text, st.one_record)
                         ? Value::State::known
                         : read_file_text(src, st.rel, &text, st.one_record);
    if (st.number)
      *st.number = number_of(src, st.rel, s, text);
    else if (st.word)
      *st.word = word_of(src, st.rel, s, text);
    else
      st.take(src, s, text, &pic);
  }
  read_pagetypeinfo_as_asked(src, opts, &pic);
  pic.processes_scanned = pic.processes_skipped = false;
  pic.processes.clear();
  pic.processes_seen = pic.unreadable_processes = pic.processes_walked = 0;
  pic.process_walk_ns = pic.process_scan_ns = 0;
  pic.walk_stop_unsure = false;
  pic.unread_processes.clear();
  read_processes(src, opts, &pic);
  read_cgroups(src, opts, &pic);
  return pic.errors.empty();
}

// Whether the last whole reading can be repeated step by step: not after an error (a whole
// reading notes it), a capture, or a missing THP folder (only looked for, never listed), nor
// with a file read that no reader bound.
bool plan_holds(const ReadOptions& opts, KeptReading* k) {
  k->unbound.clear();
  for (const ReadPlan::Step& st : k->plan.steps)
    if (!st.bound()) k->unbound.push_back(st.rel);
  return k->unbound.empty() && opts.capture_dir.empty() && k->pic.errors.empty() &&
         k->pic.thp.present;
}

}  // namespace

const Picture& read_picture_kept(const ReadOptions& opts, KeptReading* k) {
  if (k->planned && reread(opts, k)) {
    k->rereadings++;
    return k->pic;
  }
  k->plan = ReadPlan{};
  read_picture_into(opts, &k->files, &k->plan, &k->pic);
  k->whole_readings++;
  k->planned = plan_holds(opts, k);
  return k->pic;
}
