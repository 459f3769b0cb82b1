// Fuzz target: olvix-stat's in-memory parsers on arbitrary bytes, each against a model
// written here from the kernel's formats: one number per file, the bracketed setting, the
// "hugepages-<N>kB" folder name, the pagesize mount option, vmstat and "Key: value" lines;
// buddyinfo written back, zoneinfo and pagetypeinfo, the fragmentation indexes in range; the
// hugetlb mappings of smaps written back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "olvix_stat/read/buddyinfo.h"
#include "olvix_stat/read/common.h"
#include "olvix_stat/read/mounts.h"
#include "olvix_stat/read/pagetypeinfo.h"
#include "olvix_stat/read/processes.h"
#include "olvix_stat/read/reservations.h"
#include "olvix_stat/read/vmstat.h"
#include "olvix_stat/read/zoneinfo.h"
#include "olvix_stat/report/readiness.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) b++;
  while (e > b && blank(s[e - 1])) e--;
  return s.substr(b, e - b);
}

// A number file: blanks, an optional sign, digits that fit in long, blanks; known only for a
// value of at least 0.
Value model_number(const std::string& text) {
  if (text.find('\0') != std::string::npos) return Value::unreadable_value();
  std::string t = trim(text);
  size_t at = 0;
  long v;
  bool fits;
  if (!qfuzz::scan_decimal(t, &at, &v, &fits) || !fits || at != t.size() || v < 0)
    return Value::unreadable_value();
  return Value::known_as(v);
}

void check_number(const std::string& text) {
  Value got = parse_number_text(text), want = model_number(text);
  qfuzz::check(got.state == want.state && (!got.known() || got.n == want.n), "number file");
}

void check_word(const std::string& text) {
  Word w = parse_word_text(text);
  std::string t = trim(text);
  size_t opens = 0, closes = 0;
  for (char c : t) opens += c == '[', closes += c == ']';
  if (t.empty() || t.find('\0') != std::string::npos || opens > 1 || closes != opens) {
    qfuzz::check(!w.known(), "a word from an empty, NUL or badly bracketed setting");
    return;
  }
  if (opens == 0) {
    qfuzz::check(!w.known(), "a setting without a bracketed word is malformed");
    return;
  }
  size_t o = t.find('['), c = t.find(']');
  std::string word = c > o ? t.substr(o + 1, c - o - 1) : "";
  bool ok = c > o + 1 && word.find_first_of(" \t\n") == std::string::npos &&
            (o == 0 || t[o - 1] == ' ') && (c + 1 == t.size() || t[c + 1] == ' ');
  qfuzz::check(w.known() == ok, "one bracketed word of its own among the others");
  if (ok) qfuzz::check(w.text == word, "the bracketed word");
}

void check_folder(const std::string& name) {
  int64_t got = parse_size_folder(name);
  int64_t want = -1;
  const std::string p = "hugepages-";
  if (name.size() > p.size() + 2 && name.compare(0, p.size(), p) == 0 &&
      name.compare(name.size() - 2, 2, "kB") == 0) {
    std::string d = name.substr(p.size(), name.size() - p.size() - 2);
    bool digits = !d.empty() && d.size() <= 18;
    for (char c : d) digits &= c >= '0' && c <= '9';
    if (digits && std::stoll(d) > 0) want = std::stoll(d);
  }
  qfuzz::check(got == want, "size folder name");
}

// The pagesize mount option: decimal digits and at most one of the units k, m, g, t (either
// case), a whole number of kB that fits in 64 bits.
void check_pagesize(const std::string& text) {
  int64_t got = parse_pagesize_option(text);
  size_t d = text.find_first_not_of("0123456789");
  std::string digits = text.substr(0, d == std::string::npos ? text.size() : d);
  std::string unit = d == std::string::npos ? "" : text.substr(d);
  int shift = -1;
  if (unit.empty())
    shift = 0;
  else if (unit == "k" || unit == "K")
    shift = 10;
  else if (unit == "m" || unit == "M")
    shift = 20;
  else if (unit == "g" || unit == "G")
    shift = 30;
  else if (unit == "t" || unit == "T")
    shift = 40;
  int64_t want = -1;
  size_t at = 0;
  long v;
  bool fits;
  if (shift >= 0 && !digits.empty() && qfuzz::scan_decimal(digits, &at, &v, &fits) && fits) {
    unsigned __int128 bytes = (unsigned __int128)(uint64_t)v << shift;
    if (bytes % 1024 == 0 && bytes / 1024 <= (unsigned __int128)INT64_MAX)
      want = (int64_t)(bytes / 1024);
  }
  qfuzz::check(got == want, "pagesize option");
}

void check_lines(const std::string& text) {
  parse_vmstat_lines(text, [](std::string_view k, Value v) {
    qfuzz::check(
        !k.empty() && k.find(' ') == std::string::npos && k.find('\n') == std::string::npos,
        "vmstat key");
    qfuzz::check(!v.known() || v.n >= 0, "vmstat value below 0");
  });
  parse_colon_lines(text, [](std::string_view k, Value v) {
    qfuzz::check(!k.empty() && k.size() <= 63 && k.find(':') == std::string::npos &&
                     k.find('\n') == std::string::npos,
                 "colon key");
    qfuzz::check(!v.known() || v.n >= 0, "colon value below 0");
  });
  for (const HugetlbMount& m : parse_hugetlbfs_mounts(text, 2048))
    qfuzz::check(m.size_kb >= 0, "mount size below 0");
  std::string name = parse_status_name(text);
  qfuzz::check(name.find('\n') == std::string::npos, "status name holds a newline");
}

}  // namespace

// buddyinfo: what parses writes back in the kernel's form and parses to the same zones; the
// zoneinfo and pagetypeinfo parsers on the same bytes; every index of every order in range.
void check_allocator(const std::string& text) {
  ZoneFiles zf;
  if (parse_buddyinfo_text(text, &zf.zones)) {
    std::string again;
    for (const Zone& z : zf.zones) {
      again += "Node " + std::to_string(z.node) + ", zone " + z.name;
      for (int64_t b : z.free_blocks) again += " " + std::to_string(b);
      again += "\n";
    }
    std::vector<Zone> back;
    qfuzz::check(parse_buddyinfo_text(again, &back) && back.size() == zf.zones.size(),
                 "buddyinfo written back parses");
    for (size_t i = 0; i < back.size(); i++)
      qfuzz::check(back[i].node == zf.zones[i].node && back[i].name == zf.zones[i].name &&
                       back[i].free_blocks == zf.zones[i].free_blocks,
                   "buddyinfo round trip");
  } else {
    qfuzz::check(zf.zones.empty(), "a refused buddyinfo leaves no zone");
  }
  parse_zoneinfo_text(text, &zf);
  parse_pagetypeinfo_text(text, &zf);
  qfuzz::check(zf.zones.size() <= kMaxZones, "zones bounded");
  for (const Zone& z : zf.zones)
    for (int o = 0; o <= (int)z.free_blocks.size(); o++) {
      int64_t f = fragmentation_index(z.free_blocks, o), u = unusable_index(z.free_blocks, o);
      qfuzz::check(f >= -1000 && f <= 1000 && u >= 0 && u <= 1000, "indexes in range");
    }
  Picture pic;
  pic.zones = zf;
  pic.zones.buddyinfo = Value::State::known;
  Pool p;
  p.size_kb = 2048;
  pic.pools.push_back(p);
  compute_readiness(pic, 4);
}

// smaps: every hugetlb mapping found is of a size asked for, and the mappings written back in
// the kernel's form parse to the same; maps is looked at without fault.
void check_smaps(const std::string& text) {
  const std::vector<int64_t> sizes{2048, 1048576};
  std::vector<HugetlbMapping> found = parse_smaps_hugetlb(text, sizes);
  maps_may_hold_hugetlb(text, {{"/dev/hugepages", 2048}});
  std::string again;
  for (const HugetlbMapping& m : found) {
    qfuzz::check(m.page_kb == 2048 || m.page_kb == 1048576, "smaps: a size asked for");
    qfuzz::check(m.size_kb >= 0 && m.touched_kb >= 0 && m.offset >= 0 && m.inode >= 0,
                 "smaps: no negative figure");
    char offset[32];
    snprintf(offset, sizeof offset, "%llx", (unsigned long long)m.offset);
    again += m.range + (m.shared ? " rw-s " : " rw-p ") + offset + " " + m.device + " " +
             std::to_string(m.inode) + "\nSize: " + std::to_string(m.size_kb) +
             " kB\nKernelPageSize: " + std::to_string(m.page_kb) +
             " kB\nPrivate_Hugetlb: " + std::to_string(m.touched_kb) + " kB\nVmFlags: rd wr" +
             (m.reserves ? "" : " nr") + "\n";
  }
  std::vector<HugetlbMapping> back = parse_smaps_hugetlb(again, sizes);
  qfuzz::check(back.size() == found.size(), "smaps written back: as many mappings");
  for (size_t i = 0; i < back.size() && i < found.size(); i++) {
    const HugetlbMapping &a = found[i], &b = back[i];
    qfuzz::check(a.range == b.range && a.shared == b.shared && a.offset == b.offset &&
                     a.device == b.device && a.inode == b.inode && a.size_kb == b.size_kb &&
                     a.page_kb == b.page_kb && a.touched_kb == b.touched_kb &&
                     a.reserves == b.reserves,
                 "smaps written back: the same mapping");
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  check_number(text);
  check_word(text);
  check_folder(text);
  check_pagesize(text);
  check_lines(text);
  check_allocator(text);
  check_smaps(text);
  return 0;
}
