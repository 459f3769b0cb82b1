// proc/mounts' parser (fields, octal escapes, the pagesize option) and its reader, which
// takes the default page size from meminfo.
#include "olvix_stat/read/mounts.h"

#include "kernel_text/scan.h"
#include "olvix_stat/read/common.h"

namespace {

// proc/mounts writes space, tab, newline and backslash in paths as \ooo.
std::string unescape_mount_path(const std::string& s) {
  // A backslash not followed by three octal digits is copied as it stands, so no input fails.
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    const char* d = s.c_str() + i + 1;
    // The first digit stops at 3 so that the value fits one byte: \377 is 255. \040 gives 0*64 +
    // 4*8 + 0 = 32, a space.
    if (s[i] == '\\' && i + 3 < s.size() && d[0] >= '0' && d[0] <= '3' && d[1] >= '0' &&
        d[1] <= '7' && d[2] >= '0' && d[2] <= '7') {
      out += (char)((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0'));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Runs of blanks count as one separator, and blanks at either end make no empty field.
std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> f;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    size_t b = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
    if (i > b) f.push_back(line.substr(b, i - b));
  }
  return f;
}

// fn(fields) for every line of mounts with at least its four first fields.
template <class Fn>
void for_each_mount(const std::string& text, Fn fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // A last line without its newline is still taken.
    if (nl == std::string::npos) nl = text.size();
    std::vector<std::string> f = split_fields(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (f.size() >= 4) fn(f);
  }
}

// The comma-separated options of a mount.
std::vector<std::string> mount_options(const std::string& opts) {
  std::vector<std::string> out;
  size_t b = 0;
  // The bound is inclusive, so an empty string gives one empty option; the loop ends once b is one
  // past the end.
  while (b <= opts.size()) {
    size_t c = opts.find(',', b);
    if (c == std::string::npos) c = opts.size();
    out.push_back(opts.substr(b, c - b));
    b = c + 1;
  }
  return out;
}

}  // namespace

int64_t parse_pagesize_option(const std::string& text) {
  // The scan below works on a C string and would stop at an embedded NUL, accepting the text
  // before it; such text is refused here.
  if (text.empty() || text.find('\0') != std::string::npos) return -1;
  long v;
  const char* after;
  // A leading digit is demanded before the scan, so a sign or a blank in front is refused.
  if (text[0] < '0' || text[0] > '9' || !scan_long(text.c_str(), nullptr, &v, &after)) return -1;
  std::string suffix = after;
  int shift;  // of bytes
  if (suffix.empty())
    shift = 0;
  else if (suffix == "k" || suffix == "K")
    shift = 10;
  else if (suffix == "m" || suffix == "M")
    shift = 20;
  else if (suffix == "g" || suffix == "G")
    shift = 30;
  else if (suffix == "t" || suffix == "T")
    shift = 40;
  else
    return -1;
  // Shifted in 128 bits, since a 63-bit number moved up by 40 would overflow 64. "2M" is 2 << 20 =
  // 2097152 bytes, returned as 2048; "512" is no whole number of kB and gives -1.
  unsigned __int128 bytes = (unsigned __int128)(uint64_t)v << shift;
  if (bytes % 1024 != 0 || bytes / 1024 > (unsigned __int128)INT64_MAX) return -1;
  return (int64_t)(bytes / 1024);
}

std::vector<HugetlbMount> parse_hugetlbfs_mounts(const std::string& text, int64_t default_size_kb) {
  std::vector<HugetlbMount> out;
  for_each_mount(text, [&](const std::vector<std::string>& f) {
    if (f[2] != "hugetlbfs") return;
    HugetlbMount m;
    m.path = unescape_mount_path(f[1]);
    m.size_kb = default_size_kb;
    for (const std::string& o : mount_options(f[3]))
      if (o.compare(0, 9, "pagesize=") == 0) {
        int64_t kb = parse_pagesize_option(o.substr(9));
        // An option that does not parse overrides the default with 0, so the mount is not taken
        // for one of the default size. Of several pagesize options the last one counts.
        m.size_kb = kb < 0 ? 0 : kb;
      }
    out.push_back(m);
  });
  return out;
}

std::vector<CgroupHierarchy> parse_cgroup_mounts(const std::string& text) {
  std::vector<CgroupHierarchy> out;
  for_each_mount(text, [&](const std::vector<std::string>& f) {
    if (f[2] != "cgroup2" && f[2] != "cgroup") return;
    CgroupHierarchy h;
    h.path = unescape_mount_path(f[1]);
    h.version = f[2] == "cgroup2" ? 2 : 1;
    // Only v1 mounts name their controllers in the options. A v2 mount leaves both flags as
    // constructed, so a later cgroup2 mount matches the first one below and is dropped.
    if (h.version == 1) {
      for (const std::string& o : mount_options(f[3])) {
        h.memory |= o == "memory";
        h.hugetlb |= o == "hugetlb";
      }
      if (!h.memory && !h.hugetlb) return;
    }
    for (const CgroupHierarchy& o : out)
      if (o.version == h.version && o.memory == h.memory && o.hugetlb == h.hugetlb) return;
    out.push_back(h);
  });
  return out;
}

namespace {

// The hugetlbfs mounts of a proc/mounts text, a mount without pagesize at meminfo's size.
std::vector<HugetlbMount> mounts_of(const std::string& text, const Picture& pic) {
  // Relies on pic's meminfo being filled already; without a known Hugepagesize the default is 0.
  Value def = meminfo_value(pic, "Hugepagesize");
  return parse_hugetlbfs_mounts(text, def.known() ? def.n : 0);
}

void take_mounts(Source&, Value::State s, const std::string& text, Picture* pic) {
  pic->mounts_ok = s == Value::State::known;
  // A failed reading replaces the earlier list with an empty one, so no stale mounts stay in pic.
  pic->mounts = pic->mounts_ok ? mounts_of(text, *pic) : std::vector<HugetlbMount>{};
}

}  // namespace

void read_mounts(Source& src, Picture* pic) {
  read_whole_file(src, "proc/mounts", take_mounts, pic);
}

std::vector<HugetlbMount> hugetlbfs_mounts_now(Source& src, const Picture& pic) {
  ReadPlan* plan = src.plan;
  std::vector<ReadError>* errors = src.errors;
  // Both pointers are put back right after the read, before its state is looked at, so the
  // caller's plan and errors carry on whether it succeeded or not. A failed read shows only as an
  // empty list.
  src.plan = nullptr;
  src.errors = nullptr;
  std::string text;
  Value::State s = read_file_text(src, "proc/mounts", &text);
  src.plan = plan;
  src.errors = errors;
  return s == Value::State::known ? mounts_of(text, pic) : std::vector<HugetlbMount>{};
}
