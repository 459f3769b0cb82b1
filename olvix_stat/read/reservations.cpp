// The reservation scan: smaps of the processes whose status shows hugetlb pages, and maps of the
// others only when those leave reserved pages unexplained. A private reserving mapping's
// untouched pages are its process's reservation, unless its parent has the same mapping (a
// fork's copy reserves nothing); a shared mapping's belong to its file, counted once and
// attributed to every process mapping it. Repeated readings take a process's findings again
// while the pools' counts stand still.
#include "olvix_stat/read/reservations.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "olvix_stat/read/common.h"
#include "olvix_stat/read/mounts.h"
#include "olvix_stat/read/processes.h"

namespace {

// The fields of a maps or smaps mapping line: range, perms, offset, dev, inode, path ("" when
// none).
struct MappingLine {
  std::string_view range, perms, dev, path;
  int64_t offset = 0, inode = 0;
};

bool mapping_line(std::string_view line, MappingLine* out) {
  std::string_view f[5];
  size_t p = 0;
  for (int i = 0; i < 5; i++) {
    while (p < line.size() && line[p] == ' ') p++;
    size_t b = p;
    while (p < line.size() && line[p] != ' ') p++;
    if (p == b) return false;
    f[i] = line.substr(b, p - b);
  }
  if (f[0].find('-') == std::string_view::npos || f[1].size() != 4 || f[2].size() > 16 ||
      f[4].size() > 18)
    return false;
  out->range = f[0];
  out->perms = f[1];
  out->dev = f[3];
  out->inode = 0;
  uint64_t offset = 0;
  for (char c : f[2]) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    offset = offset * 16 + (uint64_t)d;
  }
  if (offset > (uint64_t)INT64_MAX) return false;
  out->offset = (int64_t)offset;
  for (char c : f[4]) {
    if (c < '0' || c > '9') return false;
    out->inode = out->inode * 10 + (c - '0');
  }
  while (p < line.size() && line[p] == ' ') p++;
  out->path = line.substr(p);
  return true;
}

bool under_mount(std::string_view path, const std::vector<HugetlbMount>& mounts) {
  for (const HugetlbMount& m : mounts) {
    std::string_view mp = m.path;
    if (mp == "/") return true;
    if (path.size() > mp.size() && path.substr(0, mp.size()) == mp && path[mp.size()] == '/')
      return true;
  }
  return false;
}

}  // namespace

bool maps_may_hold_hugetlb(const std::string& maps, const std::vector<HugetlbMount>& mounts) {
  bool found = false;
  for_each_line(maps, [&](std::string_view line) {
    MappingLine m;
    if (found || !mapping_line(line, &m) || m.path.empty()) return;
    found = m.path.substr(0, 14) == "/anon_hugepage" || m.path.substr(0, 5) == "/SYSV" ||
            m.path.substr(0, 7) == "/memfd:" || under_mount(m.path, mounts);
  });
  return found;
}

std::vector<HugetlbMapping> parse_smaps_hugetlb(const std::string& smaps,
                                                const std::vector<int64_t>& sizes_kb) {
  std::vector<HugetlbMapping> out;
  HugetlbMapping cur;
  MappingLine head;  // the open mapping's, its texts in smaps
  bool open = false;
  auto wanted = [&](int64_t kb) {
    return std::find(sizes_kb.begin(), sizes_kb.end(), kb) != sizes_kb.end();
  };
  auto close = [&] {
    if (open && wanted(cur.page_kb)) {
      cur.shared = head.perms[3] == 's';
      cur.range.assign(head.range);
      cur.offset = head.offset;
      cur.device.assign(head.dev);
      cur.inode = head.inode;
      out.push_back(cur);
    }
    open = false;
  };
  for_each_line(smaps, [&](std::string_view line) {
    if (line.empty()) return;
    // A key line starts with its capitalised key; a mapping's head with its address range.
    if (line[0] < 'A' || line[0] > 'Z') {
      MappingLine m;
      if (!mapping_line(line, &m)) return;
      close();
      head = m;
      cur = HugetlbMapping{};
      open = true;
      return;
    }
    size_t colon = line.find(':');
    if (!open || colon == std::string_view::npos) return;
    std::string_view key = line.substr(0, colon);
    if (key == "VmFlags") {
      cur.reserves = true;
      std::string_view flags = line.substr(colon + 1);
      size_t p = 0;
      while (p < flags.size()) {
        while (p < flags.size() && flags[p] == ' ') p++;
        size_t b = p;
        while (p < flags.size() && flags[p] != ' ') p++;
        if (flags.substr(b, p - b) == "nr") cur.reserves = false;
      }
      return;
    }
    int64_t* into = key == "Size"                                         ? &cur.size_kb
                    : key == "KernelPageSize"                             ? &cur.page_kb
                    : key == "Private_Hugetlb" || key == "Shared_Hugetlb" ? &cur.touched_kb
                                                                          : nullptr;
    if (!into) return;
    Value v =
        parse_number_span(line.data() + colon + 1,
                          line.data() + line.size() -
                              (line.size() >= 3 && line.substr(line.size() - 3) == " kB" ? 3 : 0));
    if (!v.known()) return;
    if (into == &cur.touched_kb) {
      if (__builtin_add_overflow(cur.touched_kb, v.n, &cur.touched_kb)) cur.touched_kb = INT64_MAX;
    } else
      *into = v.n;
    // a mapping of other pages: nothing more of it is needed
    if (into == &cur.page_kb && !wanted(v.n)) open = false;
  });
  close();
  return out;
}

namespace {

using Holdings = ReservationMemo::Holdings;

// "00400000" as map_files names it: "400000".
std::string_view without_zeros(std::string_view hex) {
  while (hex.size() > 1 && hex[0] == '0') hex.remove_prefix(1);
  return hex;
}

// The kB of a shared mapping's file not in its page cache, when the mapping covers the whole
// file, from the file itself (map_files, root's only): hugetlbfs counts each page cached in
// the file's blocks. Else -1.
int64_t whole_file_unfaulted_kb(const Source& src, const std::string& dir,
                                const HugetlbMapping& m) {
  size_t dash = m.range.find('-');
  if (m.offset != 0 || m.page_kb <= 0 || dash == std::string::npos) return -1;
  std::string_view range = m.range;
  std::string rel = dir + "map_files/" + std::string(without_zeros(range.substr(0, dash))) + "-" +
                    std::string(without_zeros(range.substr(dash + 1)));
  struct stat st;
  if (stat(join_root(src.root, rel).c_str(), &st) != 0 || st.st_size < 0 || st.st_blocks < 0)
    return -1;
  const int64_t page = m.page_kb * 1024;
  if (st.st_size % page != 0 || st.st_size / 1024 > m.size_kb) return -1;  // not all mapped
  int64_t pages = st.st_size / page, cached = (int64_t)st.st_blocks * 512 / page;
  return pages > cached ? (pages - cached) * m.page_kb : 0;
}

// One process's reserving hugetlb mappings from its maps (and its smaps when maps shows one;
// a process known to map hugetlb pages has its smaps read at once); false when neither could
// be read (exited, denied). ppid: its parent's pid when known, else 0.
bool read_holdings(Source& src, int pid, int ppid, bool maps_hugetlb,
                   const std::vector<HugetlbMount>& mounts, const std::vector<int64_t>& sizes,
                   std::string* text, Holdings* out) {
  *out = Holdings{};
  const std::string dir = "proc/" + std::to_string(pid) + "/";
  if (!maps_hugetlb) {
    if (read_file_text(src, dir + "maps", text) != Value::State::known) return false;
    if (!maps_may_hold_hugetlb(*text, mounts)) return true;
  }
  if (read_file_text(src, dir + "smaps", text) != Value::State::known) return !maps_hugetlb;
  for (const HugetlbMapping& m : parse_smaps_hugetlb(*text, sizes)) {
    if (!m.reserves) continue;
    int64_t untouched = m.size_kb > m.touched_kb ? m.size_kb - m.touched_kb : 0;
    if (!m.shared) {
      out->privates.push_back({m.page_kb, untouched, m.range, m.device, m.inode});
      continue;
    }
    auto [f, fresh] = out->files.insert({{m.device, m.inode, m.offset, m.size_kb}, {}});
    f->second.size_kb = m.page_kb;
    f->second.kb = fresh ? untouched : std::min(f->second.kb, untouched);
    if (fresh) f->second.whole_file_kb = whole_file_unfaulted_kb(src, dir, m);
  }
  out->ppid = ppid;
  if (!out->privates.empty() && ppid == 0 &&
      read_file_text(src, dir + "status", text) == Value::State::known) {
    Value v;
    status_line(*text, "PPid", &v);
    if (v.known() && v.n > 0 && v.n <= INT32_MAX) out->ppid = (int)v.n;
  }
  return true;
}

// A private mapping its parent has too, at the same addresses and of the same file, is the
// copy a fork made: the reservation stays with the process that mapped it.
bool forked_copy(const std::map<int, Holdings>& read, const Holdings& h,
                 const ReservationMemo::Private& m) {
  auto parent = read.find(h.ppid);
  if (h.ppid == 0 || parent == read.end()) return false;
  for (const ReservationMemo::Private& q : parent->second.privates)
    if (q.range == m.range && q.inode == m.inode && q.device == m.device) return true;
  return false;
}

// The reservations the processes read hold: kB by pid and size, and kB by size counting each
// file once. A file mapped whole counts its pages not cached. Otherwise, a file mapped by
// several processes at the same offset and length has pages one of them touched, which are no
// longer reserved: the least any of them leaves untouched counts.
void attribute(const std::map<int, Holdings>& read,
               std::map<int, std::map<int64_t, int64_t>>* reserved,
               std::map<int64_t, int64_t>* explained, bool* shared) {
  struct FileShare {
    int64_t size = 0, whole_kb = -1;
    std::map<std::pair<int64_t, int64_t>, int64_t> ranges;  // (offset, length): untouched kB
    std::set<int> pids;
  };
  std::map<std::pair<std::string, int64_t>, FileShare> files;
  for (const auto& [pid, h] : read) {
    for (const ReservationMemo::Private& m : h.privates) {
      if (forked_copy(read, h, m) || m.kb == 0) continue;
      (*reserved)[pid][m.size_kb] += m.kb;
      (*explained)[m.size_kb] += m.kb;
    }
    for (const auto& [key, share] : h.files) {
      const auto& [device, inode, offset, length] = key;
      FileShare& f = files[{device, inode}];
      f.size = share.size_kb;
      auto [r, fresh] = f.ranges.insert({{offset, length}, share.kb});
      if (!fresh) r->second = std::min(r->second, share.kb);
      if (share.whole_file_kb >= 0)
        f.whole_kb =
            f.whole_kb < 0 ? share.whole_file_kb : std::min(f.whole_kb, share.whole_file_kb);
      f.pids.insert(pid);
    }
  }
  *shared = !files.empty();
  for (const auto& [key, f] : files) {
    int64_t kb = 0;
    for (const auto& [range, untouched] : f.ranges) kb = std::max(kb, untouched);
    if (f.whole_kb >= 0) kb = f.whole_kb;  // the file's own count, which no mapper's view misses
    if (kb == 0) continue;
    (*explained)[f.size] += kb;
    for (int pid : f.pids) (*reserved)[pid][f.size] += kb;
  }
}

}  // namespace

void scan_reservations(Source& src, const std::vector<int>& pids, Picture* pic,
                       std::map<int, std::map<int64_t, int64_t>>* reserved, ReservationMemo* memo,
                       const std::vector<std::pair<int, int>>& likely) {
  std::vector<int64_t> sizes;
  std::map<int64_t, int64_t> pool_reserved;
  std::vector<std::array<int64_t, 4>> counts;
  bool any = false, all_known = true;
  for (const Pool& p : pic->pools) {
    sizes.push_back(p.size_kb);
    if (p.reserved.known()) pool_reserved[p.size_kb] = p.reserved.n;
    all_known &= p.reserved.known();
    any |= p.reserved.known() && p.reserved.n > 0;
    counts.push_back({p.size_kb, p.total.known() ? p.total.n : -1, p.free.known() ? p.free.n : -1,
                      p.reserved.known() ? p.reserved.n : -1});
  }
  if (memo && (!any || counts != memo->pools)) memo->kept.clear();
  if (memo) memo->pools = counts;
  if (!any) return;
  const int64_t now = memo && memo->now_ns ? memo->now_ns : clock_ns(CLOCK_MONOTONIC);
  std::vector<ReadError>* saved = src.errors;
  src.errors = nullptr;  // processes come and go: counted by the scan, never errors
  std::vector<HugetlbMount> mounts_now;
  bool mounts_read = false;
  std::string text;
  const std::set<int> listed(pids.begin(), pids.end());
  std::set<int> tried;
  std::map<int, Holdings> read;  // the processes read (or taken again), by pid
  auto take = [&](int pid, int ppid, bool maps_hugetlb) {
    if (!tried.insert(pid).second || !listed.count(pid)) return;
    Holdings h;
    auto k = memo ? memo->kept.find(pid) : std::map<int, Holdings>::iterator{};
    if (memo && k != memo->kept.end() && now - k->second.read_ns < memo->refresh_ns) {
      h = k->second;
    } else {
      if (!mounts_read && !pic->mounts_ok) mounts_now = hugetlbfs_mounts_now(src, *pic);
      mounts_read = true;
      if (!read_holdings(src, pid, ppid, maps_hugetlb, pic->mounts_ok ? pic->mounts : mounts_now,
                         sizes, &text, &h))
        return;
      h.read_ns = now;
    }
    read[pid] = std::move(h);
  };
  // The likely holders and, for the fork rule, the parents of every one with private mappings.
  for (const auto& [pid, ppid] : likely) take(pid, ppid, true);
  for (bool more = true; more;) {
    std::vector<int> parents;
    for (const auto& [pid, h] : read)
      if (!h.privates.empty() && h.ppid > 0 && !tried.count(h.ppid)) parents.push_back(h.ppid);
    for (int pid : parents) take(pid, 0, false);
    more = !parents.empty();
  }
  std::map<int64_t, int64_t> explained;  // kB by size
  bool shared = false;
  attribute(read, reserved, &explained, &shared);
  bool whole = all_known && !shared && !read.empty();
  for (const auto& [size, pages] : pool_reserved) {
    int64_t kb;
    whole &= !__builtin_mul_overflow(pages, size, &kb) && explained[size] == kb;
  }
  if (!whole) {
    for (int pid : pids) take(pid, 0, false);
    reserved->clear();
    explained.clear();
    attribute(read, reserved, &explained, &shared);
  }
  if (memo) memo->kept = read;  // a process not listed now has gone
  src.errors = saved;
  if (read.empty()) return;  // a tree without maps files tells nothing about reservations
  pic->reservations_scanned = true;
  for (const auto& [size, pages] : pool_reserved) {
    int64_t got = explained[size] / size;
    pic->unexplained_reserved_pages[size] = pages > got ? pages - got : 0;
  }
}
