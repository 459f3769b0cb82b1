// The reservation scan: maps of every process read, smaps only of those with a hugetlb
// mapping. A private reserving mapping's untouched pages are its process's reservation; a
// shared mapping's belong to its file, counted once and attributed to every process mapping it.
// Repeated readings take a process's findings again while the pools' counts stand still.
#include "olvix_stat/read/reservations.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "olvix_stat/read/common.h"
#include "olvix_stat/read/mounts.h"

namespace {

// The fields of a maps or smaps mapping line: perms, dev, inode, path ("" when none).
bool mapping_line(std::string_view line, std::string_view* perms, std::string_view* dev,
                  int64_t* inode, std::string_view* path) {
  std::string_view f[5];
  size_t p = 0;
  for (int i = 0; i < 5; i++) {
    while (p < line.size() && line[p] == ' ') p++;
    size_t b = p;
    while (p < line.size() && line[p] != ' ') p++;
    if (p == b) return false;
    f[i] = line.substr(b, p - b);
  }
  if (f[0].find('-') == std::string_view::npos || f[1].size() != 4) return false;
  *perms = f[1];
  *dev = f[3];
  *inode = 0;
  for (char c : f[4]) {
    if (c < '0' || c > '9') return false;
    *inode = *inode * 10 + (c - '0');
  }
  while (p < line.size() && line[p] == ' ') p++;
  *path = line.substr(p);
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
    std::string_view perms, dev, path;
    int64_t inode;
    if (found || !mapping_line(line, &perms, &dev, &inode, &path) || path.empty()) return;
    found = path.substr(0, 14) == "/anon_hugepage" || path.substr(0, 5) == "/SYSV" ||
            under_mount(path, mounts);
  });
  return found;
}

std::vector<HugetlbMapping> parse_smaps_hugetlb(const std::string& smaps,
                                                const std::vector<int64_t>& sizes_kb) {
  std::vector<HugetlbMapping> out;
  HugetlbMapping cur;
  bool open = false;
  auto close = [&] {
    if (open && std::find(sizes_kb.begin(), sizes_kb.end(), cur.page_kb) != sizes_kb.end())
      out.push_back(cur);
    open = false;
  };
  for_each_line(smaps, [&](std::string_view line) {
    std::string_view perms, dev, path;
    int64_t inode;
    size_t colon = line.find(':');
    // a mapping's head has no "Key:" at its start (its address range has no colon)
    if (colon == std::string_view::npos || line.find(' ') < colon) {
      if (!mapping_line(line, &perms, &dev, &inode, &path)) return;
      close();
      cur = HugetlbMapping{};
      cur.shared = perms[3] == 's';
      cur.device.assign(dev);
      cur.inode = inode;
      open = true;
      return;
    }
    if (!open) return;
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
    Value v =
        parse_number_span(line.data() + colon + 1,
                          line.data() + line.size() -
                              (line.size() >= 3 && line.substr(line.size() - 3) == " kB" ? 3 : 0));
    if (!v.known()) return;
    if (key == "Size")
      cur.size_kb = v.n;
    else if (key == "KernelPageSize")
      cur.page_kb = v.n;
    else if (key == "Private_Hugetlb" || key == "Shared_Hugetlb")
      cur.touched_kb += v.n;
  });
  close();
  return out;
}

namespace {

// One process's reserving hugetlb mappings from its maps (and its smaps when maps shows one);
// false when its maps could not be read (exited, denied).
bool read_holdings(Source& src, int pid, const std::vector<HugetlbMount>& mounts,
                   const std::vector<int64_t>& sizes, std::string* text,
                   ReservationMemo::Holdings* out) {
  *out = ReservationMemo::Holdings{};
  const std::string dir = "proc/" + std::to_string(pid) + "/";
  if (read_file_text(src, dir + "maps", text) != Value::State::known) return false;
  if (!maps_may_hold_hugetlb(*text, mounts)) return true;
  if (read_file_text(src, dir + "smaps", text) != Value::State::known) return true;
  for (const HugetlbMapping& m : parse_smaps_hugetlb(*text, sizes)) {
    if (!m.reserves) continue;
    int64_t untouched = m.size_kb > m.touched_kb ? m.size_kb - m.touched_kb : 0;
    if (!m.shared) {
      out->reserved[m.page_kb] += untouched;
      continue;
    }
    ReservationMemo::Share& f = out->files[{m.device, m.inode}];
    f.size_kb = m.page_kb;
    f.kb = std::max(f.kb, untouched);
  }
  return true;
}

}  // namespace

void scan_reservations(Source& src, const std::vector<int>& pids, Picture* pic,
                       std::map<int, std::map<int64_t, int64_t>>* reserved, ReservationMemo* memo) {
  std::vector<int64_t> sizes;
  std::map<int64_t, int64_t> pool_reserved;
  std::vector<std::array<int64_t, 4>> counts;
  bool any = false;
  for (const Pool& p : pic->pools) {
    sizes.push_back(p.size_kb);
    if (p.reserved.known()) pool_reserved[p.size_kb] = p.reserved.n;
    any |= p.reserved.known() && p.reserved.n > 0;
    counts.push_back({p.size_kb, p.total.known() ? p.total.n : -1, p.free.known() ? p.free.n : -1,
                      p.reserved.known() ? p.reserved.n : -1});
  }
  if (memo && (!any || counts != memo->pools)) memo->kept.clear();
  if (memo) memo->pools = counts;
  if (!any) return;
  const int64_t now = memo && memo->now_ns ? memo->now_ns : clock_ns(CLOCK_MONOTONIC);
  std::vector<ReadError>* saved = src.errors;
  src.errors = nullptr;                  // processes come and go: counted by the scan, never errors
  std::map<int64_t, int64_t> explained;  // kB by size
  // A shared file's untouched pages: the most any mapper leaves untouched, once per file.
  struct FileShare {
    int64_t size = 0, kb = 0;
    std::set<int> pids;
  };
  std::map<std::pair<std::string, int64_t>, FileShare> files;
  std::vector<HugetlbMount> mounts_now;
  bool mounts_read = false;
  std::string text;
  bool maps_read = false;  // a tree without maps files tells nothing about reservations
  std::map<int, ReservationMemo::Holdings> kept;
  for (int pid : pids) {
    ReservationMemo::Holdings h;
    auto k = memo ? memo->kept.find(pid) : std::map<int, ReservationMemo::Holdings>::iterator{};
    if (memo && k != memo->kept.end() && now - k->second.read_ns < memo->refresh_ns) {
      h = k->second;
    } else {
      if (!mounts_read && !pic->mounts_ok) mounts_now = hugetlbfs_mounts_now(src, *pic);
      mounts_read = true;
      if (!read_holdings(src, pid, pic->mounts_ok ? pic->mounts : mounts_now, sizes, &text, &h))
        continue;
      h.read_ns = now;
    }
    maps_read = true;
    for (const auto& [size, kb] : h.reserved) {
      (*reserved)[pid][size] += kb;
      explained[size] += kb;
    }
    for (const auto& [key, share] : h.files) {
      FileShare& f = files[key];
      f.size = share.size_kb;
      f.kb = std::max(f.kb, share.kb);
      f.pids.insert(pid);
    }
    if (memo) kept[pid] = std::move(h);
  }
  if (memo) memo->kept = std::move(kept);  // a process not listed now has gone
  for (const auto& [key, f] : files) {
    explained[f.size] += f.kb;
    for (int pid : f.pids) (*reserved)[pid][f.size] += f.kb;
  }
  src.errors = saved;
  if (!maps_read) return;
  pic->reservations_scanned = true;
  for (const auto& [size, pages] : pool_reserved) {
    int64_t got = explained[size] / size;
    pic->unexplained_reserved_pages[size] = pages > got ? pages - got : 0;
  }
}
