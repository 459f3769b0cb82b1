// read_picture: the kernel's huge-page files under a root, one source after another, each
// optional. A folder that is missing is a feature the kernel lacks; a file that cannot be
// read or parsed is unreadable and noted in the picture's errors.
#include "olvix_stat/picture.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <unordered_map>

#include "olvix_stat/parse.h"
#include "olvix_stat/processes.h"
#include "olvix_stat/source.h"

const char* const kMeminfoKeys[12] = {
    "MemTotal",       "HugePages_Total", "HugePages_Free", "HugePages_Rsvd",
    "HugePages_Surp", "Hugepagesize",    "Hugetlb",        "AnonHugePages",
    "ShmemHugePages", "ShmemPmdMapped",  "FileHugePages",  "FilePmdMapped",
};
const char* const kKhugepagedFiles[9] = {
    "defrag",          "pages_to_scan", "scan_sleep_millisecs", "alloc_sleep_millisecs",
    "pages_collapsed", "full_scans",    "max_ptes_none",        "max_ptes_swap",
    "max_ptes_shared",
};
const char* const kCompactKeys[3] = {"compact_stall", "compact_success", "compact_fail"};

namespace {

const char kHugepages[] = "sys/kernel/mm/hugepages";
const char kNodes[] = "sys/devices/system/node";
const char kThp[] = "sys/kernel/mm/transparent_hugepage";

// The value of a number file's text read with state s; a malformed one is noted.
Value number_of(Source& src, const std::string& rel, Value::State s, const std::string& text) {
  if (s != Value::State::known) return Value{s, 0};
  Value v = parse_number_text(text);
  if (!v.known() && src.errors) src.errors->push_back(ReadError{rel, "malformed"});
  return v;
}

Word word_of(Source& src, const std::string& rel, Value::State s, const std::string& text) {
  Word w;
  w.state = s;
  if (s != Value::State::known) return w;
  w = parse_word_text(text);
  if (!w.known() && src.errors) src.errors->push_back(ReadError{rel, "malformed"});
  return w;
}

Value read_number(Source& src, const std::string& rel) {
  std::string text;
  Value::State s = read_file_text(src, rel, &text);
  return number_of(src, rel, s, text);
}

Word read_word(Source& src, const std::string& rel) {
  std::string text;
  Value::State s = read_file_text(src, rel, &text);
  return word_of(src, rel, s, text);
}

// A file of a folder and the field of the structure it fills.
template <class Owner, class Field>
struct FileField {
  const char* name;
  Field Owner::*field;
};
// The files of one hugetlb size's folder, of its per-node folders, and THP's word settings.
const FileField<Pool, Value> kPoolFiles[] = {{"nr_hugepages", &Pool::total},
                                             {"free_hugepages", &Pool::free},
                                             {"resv_hugepages", &Pool::reserved},
                                             {"surplus_hugepages", &Pool::surplus},
                                             {"nr_overcommit_hugepages", &Pool::overcommit}};
const FileField<NodePool, Value> kNodeFiles[] = {{"nr_hugepages", &NodePool::total},
                                                 {"free_hugepages", &NodePool::free},
                                                 {"surplus_hugepages", &NodePool::surplus}};
const FileField<ThpSettings, Word> kThpWords[] = {{"enabled", &ThpSettings::enabled},
                                                  {"defrag", &ThpSettings::defrag},
                                                  {"shmem_enabled", &ThpSettings::shmem_enabled}};

void read_meminfo(Source& src, Picture* pic) {
  for (const char* k : kMeminfoKeys) pic->meminfo[k] = Value{};
  std::string text;
  Value::State s = read_file_text(src, "proc/meminfo", &text);
  if (s != Value::State::known) {
    if (s == Value::State::unreadable)
      for (auto& kv : pic->meminfo) kv.second = Value::unreadable_value();
    return;
  }
  pic->meminfo_ok = true;
  bool malformed = false;
  // views, so that most lines are passed over on their key's length alone
  static const auto keys = [] {
    std::array<std::string_view, std::size(kMeminfoKeys)> v;
    for (size_t i = 0; i < v.size(); i++) v[i] = kMeminfoKeys[i];
    return v;
  }();
  parse_colon_lines(text, [&](std::string_view key, Value v) {
    for (size_t i = 0; i < keys.size(); i++)
      if (key == keys[i]) {
        pic->meminfo[kMeminfoKeys[i]] = v;
        malformed |= !v.known();
        return;
      }
  });
  if (malformed && src.errors) src.errors->push_back(ReadError{"proc/meminfo", "malformed"});
}

Pool* pool_of(Picture* pic, int64_t size_kb) {
  for (Pool& p : pic->pools)
    if (p.size_kb == size_kb) return &p;
  pic->pools.push_back(Pool{});
  pic->pools.back().size_kb = size_kb;
  return &pic->pools.back();
}

void read_pools(Source& src, Picture* pic) {
  std::vector<std::string> names;
  Value::State s = list_folder(src, kHugepages, &names);
  pic->hugepages_present = s != Value::State::absent;
  for (const std::string& n : names) {
    int64_t kb = parse_size_folder(n);
    if (kb < 0) continue;
    std::string dir = std::string(kHugepages) + "/" + n + "/";
    Pool* p = pool_of(pic, kb);
    for (const auto& f : kPoolFiles) p->*f.field = read_number(src, dir + f.name);
  }
}

// "node12" gives 12, anything else -1.
int node_number(const std::string& name) {
  if (name.size() < 5 || name.size() > 9 || name.compare(0, 4, "node") != 0) return -1;
  int v = 0;
  for (size_t i = 4; i < name.size(); i++) {
    if (name[i] < '0' || name[i] > '9') return -1;
    v = v * 10 + (name[i] - '0');
  }
  return v;
}

void read_nodes(Source& src, Picture* pic) {
  std::vector<std::string> names;
  pic->nodes_present = list_folder(src, kNodes, &names) != Value::State::absent;
  std::vector<std::pair<int, std::string>> nodes;
  for (const std::string& n : names)
    if (int k = node_number(n); k >= 0) nodes.push_back({k, n});
  std::sort(nodes.begin(), nodes.end());
  for (const auto& [k, n] : nodes) {
    std::string base = std::string(kNodes) + "/" + n + "/hugepages";
    std::vector<std::string> sizes;
    if (list_folder(src, base, &sizes) != Value::State::known) continue;
    for (const std::string& sz : sizes) {
      int64_t kb = parse_size_folder(sz);
      if (kb < 0) continue;
      std::string dir = base + "/" + sz + "/";
      NodePool np;
      np.node = k;
      for (const auto& f : kNodeFiles) np.*f.field = read_number(src, dir + f.name);
      pool_of(pic, kb)->nodes.push_back(np);
    }
  }
}

void read_thp(Source& src, bool metrics_only, Picture* pic) {
  const std::string base = std::string(kThp) + "/";
  pic->thp.present = path_exists(src, kThp);
  for (const char* k : kKhugepagedFiles) pic->thp.khugepaged[k] = Value{};
  if (!pic->thp.present) return;
  for (const auto& f : kThpWords) pic->thp.*f.field = read_word(src, base + f.name);
  pic->thp.hpage_pmd_size = read_number(src, base + "hpage_pmd_size");  // the process scan needs it
  if (!metrics_only) {
    pic->thp.use_zero_page = read_number(src, base + "use_zero_page");
    std::vector<std::string> unused;
    list_folder(src, base + "khugepaged", &unused);  // so that a capture holds the folder
    for (const char* k : kKhugepagedFiles)
      pic->thp.khugepaged[k] = read_number(src, base + "khugepaged/" + k);
  }

  std::vector<std::string> names;
  list_folder(src, kThp, &names);
  for (const std::string& n : names) {
    int64_t kb = parse_size_folder(n);
    if (kb < 0) continue;
    ThpSize ts;
    ts.size_kb = kb;
    ts.enabled = read_word(src, base + n + "/enabled");
    std::vector<std::string> stats;
    list_folder(src, base + n + "/stats", &stats);
    std::string rel = base + n + "/stats/";
    const size_t dir_size = rel.size();
    // the listing is sorted: each counter goes at the map's end
    for (std::string& st : stats) {
      if (metrics_only && is_mthp_gauge(st) && st != "nr_anon") continue;
      rel.resize(dir_size);
      rel += st;
      ts.stats.emplace_hint(ts.stats.end(), std::move(st), read_number(src, rel));
    }
    pic->thp_sizes.push_back(std::move(ts));
  }
  std::sort(pic->thp_sizes.begin(), pic->thp_sizes.end(),
            [](const ThpSize& a, const ThpSize& b) { return a.size_kb < b.size_kb; });
}

void read_vmstat(Source& src, Picture* pic) {
  std::string text;
  Value::State s = read_file_text(src, "proc/vmstat", &text);
  for (const char* k : kCompactKeys)
    pic->vmstat[k] = Value{s == Value::State::unreadable ? s : Value::State::absent, 0};
  if (s != Value::State::known) return;
  pic->vmstat_ok = true;
  bool malformed = false;
  parse_vmstat_lines(text, [&](std::string_view key, Value v) {
    bool compact = false;
    if (key.substr(0, 8) == "compact_")
      for (const char* k : kCompactKeys) compact |= key == k;
    if (!compact && key.substr(0, 4) != "thp_") return;
    pic->vmstat[std::string(key)] = v;
    malformed |= !v.known();
  });
  if (malformed && src.errors) src.errors->push_back(ReadError{"proc/vmstat", "malformed"});
}

void read_mounts(Source& src, Picture* pic) {
  std::string text;
  if (read_file_text(src, "proc/mounts", &text) != Value::State::known) return;
  pic->mounts_ok = true;
  Value def = meminfo_value(*pic, "Hugepagesize");
  pic->mounts = parse_hugetlbfs_mounts(text, def.known() ? def.n : 0);
}

int64_t clock_ns(clockid_t id) {
  struct timespec ts;
  clock_gettime(id, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

}  // namespace

namespace {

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

Picture read_whole(const ReadOptions& opts, ReadLog* log) {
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
  return pic;
}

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

Picture read_picture(const ReadOptions& opts) { return read_whole(opts, nullptr); }

const Picture& read_picture_kept(const ReadOptions& opts, KeptReading* k) {
  if (k->planned && reread(opts, k)) {
    k->rereadings++;
    return k->pic;
  }
  k->log = ReadLog{};
  k->pic = read_whole(opts, &k->log);
  k->whole_readings++;
  k->planned = plan_steps(opts, k);
  return k->pic;
}

bool is_mthp_gauge(const std::string& name) { return name.compare(0, 3, "nr_") == 0; }

Value value_at(const std::map<std::string, Value>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? Value{} : it->second;
}

Value meminfo_value(const Picture& pic, const std::string& key) {
  return value_at(pic.meminfo, key);
}

namespace {
Value combine(const Value& a, const Value& b, int64_t (*op)(int64_t, int64_t)) {
  if (a.state == Value::State::unreadable || b.state == Value::State::unreadable)
    return Value::unreadable_value();
  if (!a.known() || !b.known()) return Value{};
  return Value::known_as(op(a.n, b.n));
}
int64_t sub(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}
}  // namespace

Value pool_used(const Pool& p) { return combine(p.total, p.free, sub); }
Value pool_available(const Pool& p) { return combine(p.free, p.reserved, sub); }
