// read_picture_kept: a plan from the last whole reading, repeated while every folder lists
// what it listed then; anything else makes a whole reading and a new plan.
#include "olvix_stat/export/kept_reading.h"

#include <functional>
#include <unordered_map>
#include <utility>

#include "olvix_stat/read/common.h"
#include "olvix_stat/read/hugetlb.h"
#include "olvix_stat/read/meminfo.h"
#include "olvix_stat/read/thp.h"
#include "olvix_stat/read/vmstat.h"

namespace {

// Each value of pic that a file of its own gives, with the path the readers above take for it
// when the kernel names its folders the usual way.
void for_each_file_value(Picture& pic,
                         const std::function<void(const std::string&, Value*, Word*)>& f) {
  auto size_folder = [](int64_t kb) { return "hugepages-" + std::to_string(kb) + "kB/"; };
  for (Pool& p : pic.pools) {
    std::string dir = std::string(kHugepages) + "/" + size_folder(p.size_kb);
    for (const auto& pf : kPoolFiles) f(dir + pf.name, &(p.*pf.field), nullptr);
    for (NodePool& n : p.nodes) {
      std::string node_dir = std::string(kNodes) + "/node" + std::to_string(n.node) +
                             "/hugepages/" + size_folder(p.size_kb);
      for (const auto& nf : kNodeFiles) f(node_dir + nf.name, &(n.*nf.field), nullptr);
    }
  }
  const std::string base = std::string(kThp) + "/";
  for (const auto& w : kThpWords) f(base + w.name, nullptr, &(pic.thp.*w.field));
  f(base + "hpage_pmd_size", &pic.thp.hpage_pmd_size, nullptr);
  f(base + "use_zero_page", &pic.thp.use_zero_page, nullptr);
  for (auto& kv : pic.thp.khugepaged) f(base + "khugepaged/" + kv.first, &kv.second, nullptr);
  for (ThpSize& t : pic.thp_sizes) {
    std::string dir = base + size_folder(t.size_kb);
    f(dir + "enabled", nullptr, &t.enabled);
    for (auto& kv : t.stats) f(dir + "stats/" + kv.first, &kv.second, nullptr);
  }
}

// The steps of a plan from the last whole reading; false when that reading cannot be repeated
// step by step: an error (a whole reading notes it), a capture, a missing THP folder (only
// looked for, never listed), or a file read that no value of the picture stands for.
bool plan_steps(const ReadOptions& opts, KeptReading* k) {
  k->steps.clear();
  if (!opts.capture_dir.empty() || !k->pic.errors.empty() || !k->pic.thp.present) return false;
  std::unordered_map<std::string, std::pair<Value*, Word*>> at;
  for_each_file_value(k->pic, [&at](const std::string& rel, Value* v, Word* w) {
    at.emplace(rel, std::make_pair(v, w));
  });
  for (const ReadLog::File& f : k->log.files) {
    KeptReading::Step st;
    st.rel = f.rel;
    st.kept = f.kept;
    if (f.rel == "proc/meminfo") {
      st.kind = KeptReading::Kind::meminfo;
    } else if (f.rel == "proc/vmstat") {
      st.kind = KeptReading::Kind::vmstat;
    } else {
      auto it = at.find(f.rel);
      if (it == at.end()) return false;
      st.number = it->second.first;
      st.word = it->second.second;
      st.kind = st.word ? KeptReading::Kind::word : KeptReading::Kind::number;
    }
    k->steps.push_back(std::move(st));
  }
  return true;
}

bool lists_as_before(Source& src, const ReadLog::Folder& f) {
  if (f.kept) return relist_kept(*f.kept) && f.kept->listing == f.listing;
  std::vector<std::string> names;
  return list_folder(src, f.rel, &names) == f.state && names == f.names;
}

// The plan's steps into k->pic; false (and pic half done) when a folder lists otherwise or
// anything could not be read as before.
bool reread(const ReadOptions& opts, KeptReading* k) {
  Picture& pic = k->pic;
  pic.errors.clear();
  FolderFds folders;
  Source src = source_for(opts, &pic, &folders);
  for (const ReadLog::Folder& f : k->log.folders)
    if (!lists_as_before(src, f)) return false;
  stamp(&pic);
  std::string text;
  for (const KeptReading::Step& st : k->steps) {
    switch (st.kind) {
      case KeptReading::Kind::meminfo:
        pic.meminfo_ok = false;
        read_meminfo(src, &pic);
        break;
      case KeptReading::Kind::vmstat:
        // a line gone from vmstat is absent, as in a picture read afresh
        pic.vmstat_ok = false;
        for (auto& kv : pic.vmstat) kv.second = Value{};
        read_vmstat(src, &pic);
        break;
      case KeptReading::Kind::number:
      case KeptReading::Kind::word: {
        Value::State s = st.kept && read_kept(*st.kept, kMaxFileBytes, &text)
                             ? Value::State::known
                             : read_file_text(src, st.rel, &text);
        if (st.number)
          *st.number = number_of(src, st.rel, s, text);
        else
          *st.word = word_of(src, st.rel, s, text);
        break;
      }
    }
  }
  pic.processes_scanned = pic.processes_skipped = false;
  pic.processes.clear();
  pic.processes_seen = pic.unreadable_processes = 0;
  read_processes(src, opts, &pic);
  return pic.errors.empty();
}

}  // namespace

const Picture& read_picture_kept(const ReadOptions& opts, KeptReading* k) {
  if (k->planned && reread(opts, k)) {
    k->rereadings++;
    return k->pic;
  }
  k->log = ReadLog{};
  k->pic = read_picture_logged(opts, &k->log);
  k->whole_readings++;
  k->planned = plan_steps(opts, k);
  return k->pic;
}
