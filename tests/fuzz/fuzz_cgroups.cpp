// Fuzz target: the cgroup files of olvix-stat on arbitrary bytes, each against a model written
// here from the kernel's formats (the size names, a limit file, numa_stat's first line, the
// cgroup lines of proc/mounts), and the walk of a generated v2 group whose memory.stat and
// hugetlb files hold the bytes: no value below 0, a value unreadable exactly when it is noted.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <filesystem>
#include <cstdint>
#include <string>

#include "olvix_stat/read/cgroups.h"
#include "olvix_stat/read/common.h"
#include "olvix_stat/read/mounts.h"
#include "olvix_stat/read/source.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

// "<digits><K|M|G>B", no leading zero, at most 2^40 before the unit.
int64_t model_size(const std::string& s) {
  if (s.size() < 3 || s.size() > 20 || s.back() != 'B') return -1;
  char u = s[s.size() - 2];
  int64_t unit = u == 'K' ? 1 : u == 'M' ? 1024 : u == 'G' ? 1048576 : 0;
  std::string d = s.substr(0, s.size() - 2);
  if (!unit || d[0] == '0' || d.size() > 13) return -1;
  for (char c : d)
    if (c < '0' || c > '9') return -1;
  int64_t v = std::stoll(d);
  return v > ((int64_t)1 << 40) ? -1 : v * unit;
}

void check_limit(const std::string& text) {
  bool unlimited = false;
  Value v = parse_cgroup_limit(text, &unlimited);
  Value n = parse_number_text(text);
  bool want_unlimited = trim_blank(text) == "max" || (n.known() && n.n >= INT64_MAX / 2);
  qfuzz::check(unlimited == want_unlimited, "limit: unlimited");
  if (unlimited)
    qfuzz::check(v.absent(), "limit: an unlimited value is absent");
  else
    qfuzz::check(v.state == n.state && v.n == n.n, "limit: the number file's value");
}

void check_numa(const std::string& text) {
  std::map<int, Value> numa;
  if (!parse_hugetlb_numa_stat(text, &numa)) return;
  qfuzz::check(text.compare(0, 6, "total=") == 0, "numa_stat without total=");
  std::string again = "total=0";
  for (const auto& [node, v] : numa) {
    qfuzz::check(node >= 0 && v.known() && v.n >= 0, "numa_stat value");
    again += " N" + std::to_string(node) + "=" + std::to_string(v.n);
  }
  std::map<int, Value> back;
  qfuzz::check(parse_hugetlb_numa_stat(again, &back) && back.size() == numa.size(),
               "numa_stat written again");
}

void check_mounts(const std::string& text) {
  std::vector<CgroupHierarchy> hs = parse_cgroup_mounts(text);
  for (size_t i = 0; i < hs.size(); i++) {
    qfuzz::check(hs[i].version == 2 || (hs[i].version == 1 && (hs[i].memory || hs[i].hugetlb)),
                 "a v1 hierarchy without memory or hugetlb");
    qfuzz::check(text.find(hs[i].version == 2 ? "cgroup2" : "cgroup") != std::string::npos,
                 "a hierarchy from no cgroup line");
    for (size_t k = 0; k < i; k++)
      qfuzz::check(hs[k].version != hs[i].version || hs[k].memory != hs[i].memory ||
                       hs[k].hugetlb != hs[i].hugetlb,
                   "a hierarchy twice");
  }
}

// One v2 group "g" whose files hold the input's pieces.
void check_walk(FuzzedDataProvider& in) {
  const std::string root = qfuzz::scratch_dir() + "/tree";
  qfuzz::remove_tree(root);
  const std::string cg = root + "/sys/fs/cgroup/";
  std::filesystem::create_directories(root + "/proc");
  std::filesystem::create_directories(cg + "g");
  qfuzz::write_file(root + "/proc/mounts", "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n");
  qfuzz::write_file(cg + "cgroup.controllers", "memory hugetlb\n");
  static const char* const files[] = {"memory.stat",
                                      "hugetlb.2MB.current",
                                      "hugetlb.2MB.max",
                                      "hugetlb.2MB.rsvd.current",
                                      "hugetlb.2MB.rsvd.max",
                                      "hugetlb.2MB.events",
                                      "hugetlb.2MB.events.local",
                                      "hugetlb.2MB.numa_stat"};
  for (const char* f : files)
    if (in.ConsumeBool()) qfuzz::write_file(cg + "g/" + f, in.ConsumeRandomLengthString(256));
  qfuzz::write_file(cg + "g/cgroup.procs", "");
  Source src = source_at(root);
  Picture pic;
  src.errors = &pic.errors;
  GroupReadOptions o;
  read_groups(src, o, &pic);
  qfuzz::check(pic.groups.seen == 1, "one group read");
  for (const Cgroup& c : pic.groups.list) {
    qfuzz::check(c.name == "g" && c.huge_bytes >= 0, "the group");
    for (const Value* v : {&c.anon_thp, &c.file_thp, &c.shmem_thp, &c.thp_fault_alloc})
      qfuzz::check(!v->known() || v->n >= 0, "memory.stat value below 0");
    for (const GroupHugetlb& h : c.hugetlb) {
      qfuzz::check(h.size_kb == 2048, "the size of 2MB");
      for (const Value* v : {&h.usage, &h.reserved, &h.limit, &h.hits, &h.hits_local}) {
        qfuzz::check(!v->known() || v->n >= 0, "hugetlb value below 0");
        if (v->state == Value::State::unreadable)
          qfuzz::check(!pic.errors.empty(), "an unreadable value not noted");
      }
      qfuzz::check(!(h.unlimited && h.limit.known()), "unlimited with a limit");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  qfuzz::check(parse_cgroup_size(text) == model_size(text), "size name");
  if (int64_t kb = model_size(text); kb > 0)
    qfuzz::check(parse_cgroup_size(cgroup_size_name(kb)) == kb, "size name written again");
  check_limit(text);
  check_numa(text);
  check_mounts(text);
  FuzzedDataProvider in(data, size);
  check_walk(in);
  return 0;
}
