// The cgroup readers: the hierarchies, the bounded walk of each, the parsers of memory.stat,
// the limit, events and numa_stat files, and the ranking that keeps the groups shown.
#include "olvix_stat/read/cgroups.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "olvix_stat/read/common.h"
#include "olvix_stat/read/file_cache.h"
#include "olvix_stat/read/mounts.h"
#include "olvix_stat/read/vmstat.h"

// Turns the control-group folders under the root into a ranked list of groups with their huge-page
// use. read_groups finds the hierarchies, and walk_hierarchy goes down each one, listing a folder
// before reading the files that its listing names. Results meet in the shared Walk, where merge
// joins them by group name, since under v1 the memory and hugetlb figures of one group come from
// separate trees. Ranking therefore has to wait until the last walk is done. A group that
// disappears midway is counted as vanished, not reported as an error.
int64_t parse_cgroup_size(const std::string& name) {
  size_t n = name.size();
  if (n < 3 || n > 20 || name[n - 1] != 'B') return -1;
  int64_t unit = name[n - 2] == 'K'   ? 1
                 : name[n - 2] == 'M' ? 1024
                 : name[n - 2] == 'G' ? 1048576
                                      : 0;
  // Refusing a leading zero also rules out a size of 0, so a result is either positive or -1.
  if (!unit || name[0] == '0') return -1;
  int64_t v = 0;  // at most 18 digits: no overflow before the bound below
  for (size_t i = 0; i + 2 < n; i++) {
    if (name[i] < '0' || name[i] > '9') return -1;
    v = v * 10 + (name[i] - '0');
  }
  // The bound applies to the digits before scaling: 2^40 times the largest unit, 2^20, is 2^60 and
  // still fits.
  return v > (int64_t)1 << 40 ? -1 : v * unit;
}

// Picks the largest unit that divides kb exactly, so nothing is rounded: 3145728 gives "3GB",
// while 1536 is not a multiple of 1024 and stays "1536KB".
std::string cgroup_size_name(int64_t kb) {
  if (kb >= 1048576 && kb % 1048576 == 0) return std::to_string(kb / 1048576) + "GB";
  if (kb >= 1024 && kb % 1024 == 0) return std::to_string(kb / 1024) + "MB";
  return std::to_string(kb) + "KB";
}

Value parse_cgroup_limit(const std::string& text, bool* unlimited) {
  *unlimited = false;
  if (trim_blank(text) == "max") {
    *unlimited = true;
    return Value{};
  }
  // With 4096-byte pages the v1 value is 9223372036854771712. Comparing with half of INT64_MAX
  // keeps the test independent of the page size.
  Value v = parse_number_text(text);
  // v1 writes "no limit" as the page counter's largest value in bytes (near 2^63, less a page).
  if (v.known() && v.n >= INT64_MAX / 2) {
    *unlimited = true;
    return Value{};
  }
  return v;
}

// Reads the first line only: "total=4194304 N0=4194304 N1=0" gives 4194304 for node 0 and 0 for
// node 1. The total is skipped, not checked against the sum of the nodes.
bool parse_hugetlb_numa_stat(const std::string& text, std::map<int, Value>* out) {
  out->clear();
  std::string line = text.substr(0, text.find('\n'));
  if (line.compare(0, 6, "total=") != 0 || line.find('\0') != std::string::npos) return false;
  size_t b = 0;
  while (b < line.size()) {
    size_t e = line.find(' ', b);
    if (e == std::string::npos) e = line.size();
    std::string field = line.substr(b, e - b);
    b = e + 1;
    if (field.empty() || field.compare(0, 6, "total=") == 0) continue;
    size_t eq = field.find('=');
    // An '=' at index 2 to 6 leaves one to five digits after the N, so node stays below 100000 and
    // cannot overflow.
    if (field[0] != 'N' || eq == std::string::npos || eq < 2 || eq > 6) return false;
    int node = 0;
    for (size_t i = 1; i < eq; i++) {
      if (field[i] < '0' || field[i] > '9') return false;
      node = node * 10 + (field[i] - '0');
    }
    Value v = parse_number_text(field.substr(eq + 1));
    if (!v.known()) return false;
    (*out)[node] = v;
  }
  return true;
}

double group_limit_percent(const GroupHugetlb& h) {
  if (!h.usage.known() || !h.limit.known()) return -1;
  // Avoids dividing by zero: a group using pages under a limit of 0 counts as full, and one using
  // none has no share, so it does not stand out.
  if (h.limit.n <= 0) return h.usage.n > 0 ? 100 : -1;
  // For example, 94371840 bytes used of 104857600 gives 90, which just reaches the default
  // keep_percent.
  return (double)h.usage.n * 100.0 / (double)h.limit.n;
}

namespace {

void note(Source& src, const std::string& rel, const std::string& what) {
  if (src.errors) src.errors->push_back(ReadError{rel, what});
}

// A group's folder: its files and child folders. absent when it is gone.
Value::State list_group(Source& src, const std::string& rel, std::vector<std::string>* files,
                        std::vector<std::string>* folders) {
  files->clear();
  folders->clear();
  std::string path = join_root(src.root, rel);
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // These errors mean that the group went away between its parent's listing and this open, which
    // is normal, so they are not noted. Others, such as a denied permission, are.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENODEV) return Value::State::absent;
    note(src, rel, strerror(errno));
    return Value::State::unreadable;
  }
  std::string listing;
  int e = list_descriptor(fd, &listing);
  std::vector<std::string> names;
  std::vector<unsigned char> types;
  // A listing that cannot be taken apart is treated as an I/O error, so half-parsed names are
  // never used.
  if (e == 0 && !entries_of_listing(listing, &names, &types)) e = EIO;
  if (e != 0) {
    close(fd);
    // The folder can also be removed after it was opened, in which case the listing itself fails.
    if (e == ENOENT || e == ENODEV) return Value::State::absent;
    note(src, rel, strerror(e));
    return Value::State::unreadable;
  }
  for (size_t i = 0; i < names.size(); i++) {
    bool dir = types[i] == DT_DIR;
    // Some filesystems leave the type out of the listing, so it is asked for. A symbolic link is
    // not followed and counts as a file, which keeps the walk from leaving the tree or looping.
    if (types[i] == DT_UNKNOWN) {
      struct stat st;
      dir = fstatat(fd, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    (dir ? folders : files)->push_back(std::move(names[i]));
  }
  close(fd);
  // GroupFiles::has does a binary search on the files, so they must be sorted. Sorted folders give
  // the walk a repeatable order.
  std::sort(files->begin(), files->end());
  std::sort(folders->begin(), folders->end());
  return Value::State::known;
}

// One group folder's files, read only when the listing has them.
struct GroupFiles {
  Source& src;
  std::string rel;  // the group's folder
  // Refers to the caller's listing, which must stay sorted and unchanged while this object is in
  // use.
  const std::vector<std::string>& names;
  // Holds the last file read; the next read overwrites it.
  std::string text;
  bool any_read = false, any_there = false;  // a listed file was read, and was still there

  bool has(const std::string& f) const { return std::binary_search(names.begin(), names.end(), f); }
  // A file missing from the listing is absent without an open and leaves any_read alone. A file
  // that was listed but is now absent sets any_read without any_there, the sign walk_hierarchy
  // uses to suspect a removed group.
  Value::State read(const std::string& f) {
    text.clear();
    if (!has(f)) return Value::State::absent;
    any_read = true;
    Value::State s = read_file_text(src, rel + "/" + f, &text);
    any_there |= s != Value::State::absent;
    return s;
  }
  Value number(const std::string& f) {
    Value::State s = read(f);
    return number_of(src, rel + "/" + f, s, text);
  }
  Value limit(const std::string& f, bool* unlimited) {
    *unlimited = false;
    Value::State s = read(f);
    if (s != Value::State::known) return Value{s, 0};
    Value v = parse_cgroup_limit(text, unlimited);
    // An unlimited group also comes back as absent, with *unlimited set, so only the unreadable
    // state is noted.
    if (v.state == Value::State::unreadable) note(src, rel + "/" + f, "malformed");
    return v;
  }
  // The listed keys of a "key number" file; a wanted key that does not parse is unreadable.
  void keys(const std::string& f, std::initializer_list<std::pair<const char*, Value*>> want) {
    Value::State s = read(f);
    // Each wanted value gets its state before parsing, so a key that the file lacks ends as
    // absent, and an unreadable file makes them all unreadable.
    for (const auto& w : want)
      *w.second = Value{s == Value::State::unreadable ? s : Value::State::absent, 0};
    if (s != Value::State::known) return;
    // Collected over the whole file, so several bad keys give one note.
    bool malformed = false;
    parse_vmstat_lines(text, [&](std::string_view key, Value v) {
      for (const auto& w : want)
        if (key == w.first) {
          *w.second = v;
          malformed |= !v.known();
        }
    });
    if (malformed) note(src, rel + "/" + f, "malformed");
  }
};

// The sizes of the hugetlb files "hugetlb.<size><suffix>" of a listing, smallest first.
std::vector<std::pair<int64_t, std::string>> listed_sizes(const std::vector<std::string>& names,
                                                          const std::string& suffix) {
  std::vector<std::pair<int64_t, std::string>> out;
  for (const std::string& n : names) {
    if (n.size() <= 8 + suffix.size() || n.compare(0, 8, "hugetlb.") != 0 ||
        n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    // The suffix ".current" also matches "hugetlb.2MB.rsvd.current", but what is left there is
    // "2MB.rsvd", which parse_cgroup_size refuses. Each size is thus listed once.
    std::string size = n.substr(8, n.size() - 8 - suffix.size());
    if (int64_t kb = parse_cgroup_size(size); kb > 0) out.push_back({kb, size});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The files of one hugetlb size, "hugetlb.<size><suffix>", and what each fills; the first one
// tells the sizes a group has.
struct HugetlbFile {
  const char* suffix;
  Value GroupHugetlb::*field;
  // A number file holds one value, a limit file may also say that there is none, and of an events
  // file only the "max" key is taken.
  enum Kind { number, limit, events } kind = number;
  // Every limit entry must set it, because read_hugetlb_sizes uses it without a check.
  bool GroupHugetlb::*unlimited = nullptr;  // for a limit
  bool metrics = true;                      // a metric shows it (GroupReadOptions)
};
// The usage file has to stay first: a size without it is not read at all.
const HugetlbFile kV2Files[] = {
    {".current", &GroupHugetlb::usage},
    {".max", &GroupHugetlb::limit, HugetlbFile::limit, &GroupHugetlb::unlimited},
    {".rsvd.current", &GroupHugetlb::reserved},
    {".rsvd.max", &GroupHugetlb::reserved_limit, HugetlbFile::limit,
     &GroupHugetlb::reserved_unlimited, false},
    {".events", &GroupHugetlb::hits, HugetlbFile::events},
    {".events.local", &GroupHugetlb::hits_local, HugetlbFile::events, nullptr, false}};
// The v1 failcnt fills the same field as the "max" event of v2, so stands_out treats both versions
// alike.
const HugetlbFile kV1Files[] = {
    {".usage_in_bytes", &GroupHugetlb::usage},
    {".limit_in_bytes", &GroupHugetlb::limit, HugetlbFile::limit, &GroupHugetlb::unlimited},
    {".max_usage_in_bytes", &GroupHugetlb::max_usage, HugetlbFile::number, nullptr, false},
    {".failcnt", &GroupHugetlb::hits},
    {".rsvd.usage_in_bytes", &GroupHugetlb::reserved},
    {".rsvd.limit_in_bytes", &GroupHugetlb::reserved_limit, HugetlbFile::limit,
     &GroupHugetlb::reserved_unlimited, false},
    {".rsvd.failcnt", &GroupHugetlb::reserved_hits, HugetlbFile::number, nullptr, false}};

template <size_t N>
void read_hugetlb_sizes(GroupFiles& g, const HugetlbFile (&files)[N], bool numa, bool metrics_only,
                        Cgroup* c) {
  for (const auto& [kb, size] : listed_sizes(g.names, files[0].suffix)) {
    GroupHugetlb t;
    t.size_kb = kb;
    std::string p = "hugetlb." + size;
    for (const HugetlbFile& f : files) {
      // Skipped files keep the default value of their field.
      if (metrics_only && !f.metrics) continue;
      if (f.kind == HugetlbFile::number)
        t.*f.field = g.number(p + f.suffix);
      else if (f.kind == HugetlbFile::limit)
        t.*f.field = g.limit(p + f.suffix, &(t.*f.unlimited));
      else
        g.keys(p + f.suffix, {{"max", &(t.*f.field)}});
    }
    // The options are tested before the read, so numa_stat is not opened when it is not wanted.
    if (numa && !metrics_only && g.read(p + ".numa_stat") == Value::State::known &&
        !parse_hugetlb_numa_stat(g.text, &t.numa))
      note(g.src, g.rel + "/" + p + ".numa_stat", "malformed");
    c->hugetlb.push_back(std::move(t));
  }
}

void read_group(GroupFiles& g, const CgroupHierarchy& h, bool metrics_only, Cgroup* c) {
  if (h.memory && h.version == 2)
    g.keys("memory.stat", {{"anon_thp", &c->anon_thp},
                           {"file_thp", &c->file_thp},
                           {"shmem_thp", &c->shmem_thp},
                           {"thp_fault_alloc", &c->thp_fault_alloc},
                           {"thp_collapse_alloc", &c->thp_collapse_alloc}});
  else if (h.memory)
    g.keys("memory.stat", {{"rss_huge", &c->rss_huge}, {"total_rss_huge", &c->total_rss_huge}});
  // A v2 hierarchy can carry both controllers, so the memory part above does not return early.
  if (!h.hugetlb) return;
  if (h.version == 2)
    read_hugetlb_sizes(g, kV2Files, true, metrics_only, c);
  else
    read_hugetlb_sizes(g, kV1Files, false, metrics_only, c);
}

// What the hierarchy's root offers of memory and hugetlb (v2: its cgroup.controllers).
void learn_controllers(Source& src, const std::string& rel, CgroupHierarchy* h) {
  // A v1 hierarchy already has its flags from the mounts or from the fallback list.
  if (h->version != 2) return;
  std::string text;
  if (read_file_text(src, rel + "/cgroup.controllers", &text) != Value::State::known) return;
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find_first_of(" \n", b);
    if (e == std::string::npos) e = text.size();
    std::string w = text.substr(b, e - b);
    // Whole words are compared, so "cpu memory hugetlb" sets both flags.
    h->memory |= w == "memory";
    h->hugetlb |= w == "hugetlb";
    b = e + 1;
  }
}

// The hierarchies: proc/mounts' when it lists any, else the usual mount points.
std::vector<CgroupHierarchy> find_hierarchies(Source& src) {
  std::string text;
  std::vector<CgroupHierarchy> found;
  if (read_file_text(src, "proc/mounts", &text) == Value::State::known)
    found = parse_cgroup_mounts(text);
  if (found.empty()) {
    if (path_exists(src, "sys/fs/cgroup/cgroup.controllers")) {
      found.push_back({"/sys/fs/cgroup", 2, false, false});
    } else {
      // The fallback entries are only candidates: the loop below drops those whose folder does not
      // exist. The v2 entries start with both flags false because learn_controllers sets them.
      found.push_back({"/sys/fs/cgroup/unified", 2, false, false});
      found.push_back({"/sys/fs/cgroup/memory", 1, true, false});
      found.push_back({"/sys/fs/cgroup/hugetlb", 1, false, true});
    }
  }
  std::vector<CgroupHierarchy> out;
  for (CgroupHierarchy& h : found) {
    // Leading slashes go because paths here are relative to src.root; a path made of slashes alone
    // becomes empty.
    std::string rel = h.path.substr(h.path.find_first_not_of('/') == std::string::npos
                                        ? h.path.size()
                                        : h.path.find_first_not_of('/'));
    if (!path_exists(src, rel.empty() ? "." : rel)) continue;
    learn_controllers(src, rel, &h);
    // A hierarchy with neither controller has nothing to read and is not walked.
    if (h.memory || h.hugetlb) out.push_back(h);
  }
  return out;
}

struct Walk {
  Source& src;
  const GroupReadOptions& opts;
  CgroupGroups* groups;
  std::vector<Cgroup> all;
  // Maps a group name to its position in all. A position stays valid when the vector grows, which
  // a pointer would not.
  std::unordered_map<std::string, size_t> index;
};

// Adds a new group whole, or fills in one already found. For a known name only the parts this
// hierarchy carries are replaced: when the v1 hugetlb tree is walked after the memory tree, the
// rss_huge stored earlier survives.
void merge(Walk& w, const CgroupHierarchy& h, Cgroup&& c) {
  auto [it, fresh] = w.index.emplace(c.name, w.all.size());
  if (fresh) {
    w.all.push_back(std::move(c));
    return;
  }
  Cgroup& g = w.all[it->second];
  if (h.hugetlb) g.hugetlb = std::move(c.hugetlb);
  if (h.memory) {
    g.anon_thp = c.anon_thp;
    g.file_thp = c.file_thp;
    g.shmem_thp = c.shmem_thp;
    g.thp_fault_alloc = c.thp_fault_alloc;
    g.thp_collapse_alloc = c.thp_collapse_alloc;
    g.rss_huge = c.rss_huge;
    g.total_rss_huge = c.total_rss_huge;
  }
}

// Goes depth first with its own stack instead of recursion, so a deep tree costs no call stack.
void walk_hierarchy(Walk& w, const CgroupHierarchy& h) {
  std::string base = h.path.substr(std::min(h.path.size(), h.path.find_first_not_of('/')));
  std::vector<std::pair<std::string, int>> todo{{"", 0}};  // group name and depth
  std::vector<std::string> files, folders;
  // Counted per hierarchy, so max_groups bounds each tree separately.
  int64_t read = 0;
  while (!todo.empty()) {
    auto [name, depth] = std::move(todo.back());
    todo.pop_back();
    // The root is exempt from the bound. The flag is set only while a name is still waiting: with
    // a bound of 2 and exactly two groups, the stack runs empty first.
    if (!name.empty() && read >= w.opts.max_groups) {
      w.groups->count_limited = true;
      break;
    }
    std::string rel = name.empty() ? base : base + "/" + name;
    Value::State s = list_group(w.src, rel, &files, &folders);
    if (s == Value::State::absent && !name.empty()) w.groups->vanished++;
    // The children of a folder that could not be listed are unknown, so its whole subtree is left
    // out.
    if (s != Value::State::known) continue;
    if (w.opts.between) w.opts.between(name);
    // The root has depth 0. A group at max_depth is still read, but its children are not queued,
    // and the flag is set only if it has some.
    if (depth >= w.opts.max_depth) {
      w.groups->depth_limited |= !folders.empty();
    } else {
      // Pushed in reverse because the stack takes the last one first: folders a and b are visited
      // as a, the groups below a, then b.
      for (auto f = folders.rbegin(); f != folders.rend(); ++f)
        todo.push_back({name.empty() ? *f : name + "/" + *f, depth + 1});
    }
    if (name.empty()) continue;  // the root is the whole machine, not a group
    read++;
    Cgroup c;
    c.name = name;
    GroupFiles g{w.src, rel, files, {}, false, false};
    read_group(g, h, w.opts.metrics_only, &c);
    // Files were listed, yet none was there when read. The folder is checked as well, since the
    // group counts as vanished only if it is gone too.
    if (g.any_read && !g.any_there && !path_exists(w.src, rel)) {
      w.groups->vanished++;
      continue;
    }
    merge(w, h, std::move(c));
  }
}

// Adds hugetlb usage over all sizes to the transparent huge pages: 4194304 of hugetlb and 2097152
// of anon_thp give 6291456. Unknown values add nothing.
int64_t huge_bytes(const Cgroup& c) {
  int64_t sum = 0;
  for (const GroupHugetlb& h : c.hugetlb)
    if (h.usage.known()) sum += h.usage.n;
  bool v2 = c.anon_thp.known() || c.file_thp.known() || c.shmem_thp.known();
  for (const Value* v : {&c.anon_thp, &c.file_thp, &c.shmem_thp})
    if (v->known()) sum += v->n;
  // The v1 total is used only when no v2 figure is known. rss_huge is not added, because the total
  // already includes it.
  if (!v2 && c.total_rss_huge.known()) sum += c.total_rss_huge.n;
  return sum;
}

// A group also qualifies by a limit hit counted earlier, even if it uses nothing now. The -1 for a
// missing limit stays below any keep_percent that is not negative.
bool stands_out(const Cgroup& c, double keep_percent) {
  for (const GroupHugetlb& h : c.hugetlb) {
    for (const Value* v : {&h.hits, &h.hits_local, &h.reserved_hits})
      if (v->known() && v->n > 0) return true;
    if (group_limit_percent(h) >= keep_percent) return true;
  }
  return false;
}

}  // namespace

void read_groups(Source& src, const GroupReadOptions& opts, Picture* pic) {
  CgroupGroups& out = pic->groups;
  // Cleared before the test of top, so a skipped walk leaves no groups from an earlier reading.
  out = CgroupGroups{};
  if (opts.top <= 0) return;
  out.walked = true;
  // Groups come and go: never part of a plan, and their files (on cgroupfs, neither sysfs nor
  // procfs) never kept open.
  ReadPlan* plan = src.plan;
  KernelFileCache* kept = src.kept;
  src.plan = nullptr;
  src.kept = nullptr;
  out.hierarchies = find_hierarchies(src);
  Walk w{src, opts, &out, {}, {}};
  for (const CgroupHierarchy& h : out.hierarchies) walk_hierarchy(w, h);
  // Both pointers belong to the caller's source and must be put back, so no return may be added
  // between taking them away and here.
  src.plan = plan;
  src.kept = kept;
  // Counts distinct names before the ranking drops any.
  out.seen = (int64_t)w.all.size();
  for (Cgroup& c : w.all) c.huge_bytes = huge_bytes(c);
  // Equal sizes are ordered by name, so the same figures give the same list.
  std::sort(w.all.begin(), w.all.end(), [](const Cgroup& a, const Cgroup& b) {
    return a.huge_bytes != b.huge_bytes ? a.huge_bytes > b.huge_bytes : a.name < b.name;
  });
  std::vector<Cgroup> extra;
  // With top 2 and groups of 30, 20, 10 and 0 bytes, the first two are kept by rank, and the
  // others only if they stand out. The list can therefore be longer than top.
  for (Cgroup& c : w.all) {
    if (c.huge_bytes > 0 && (int)out.list.size() < opts.top)
      out.list.push_back(std::move(c));
    else if (stands_out(c, opts.keep_percent))
      extra.push_back(std::move(c));
  }
  // Appended last, so the ranked groups come first.
  for (Cgroup& c : extra) out.list.push_back(std::move(c));
}
