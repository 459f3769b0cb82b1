// The in-memory parsers. Numbers go through olvix's scanner (the syntax of "%ld") and
// meminfo-style lines through olvix's line scanner, so both programs read the kernel alike.
#include "olvix_stat/parse.h"

#include <cstdio>
#include <cstring>

#include "kernel_text/scan.h"

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) b++;
  while (e > b && is_blank(s[e - 1])) e--;
  return s.substr(b, e - b);
}

// A non-negative number filling [p, end) apart from white space.
Value number_in(const char* p, const char* end) {
  long v;
  const char* after;
  if (!scan_long(p, nullptr, &v, &after) || v < 0 || after > end) return Value::unreadable_value();
  for (; after < end; after++)
    if (!is_blank(*after)) return Value::unreadable_value();
  return Value::known_as(v);
}

}  // namespace

Value parse_number_text(const std::string& text) {
  // An embedded NUL ends the scan early and leaves bytes unchecked: refused.
  if (memchr(text.data(), '\0', text.size())) return Value::unreadable_value();
  return number_in(text.c_str(), text.c_str() + text.size());
}

Word parse_word_text(const std::string& text) {
  Word w;
  w.state = Value::State::unreadable;
  std::string t = trim(text);
  if (t.empty() || t.find('\0') != std::string::npos) return w;
  size_t open = t.find('[');
  if (open == std::string::npos) {
    if (t.find(']') != std::string::npos) return w;
    w.text = t;
  } else {
    size_t close = t.find(']', open);
    if (close == std::string::npos || close == open + 1) return w;
    if (t.find(']') < close || t.find('[', open + 1) < close ||
        t.find('[', close) != std::string::npos || t.find(']', close + 1) != std::string::npos)
      return w;
    w.text = t.substr(open + 1, close - open - 1);
  }
  w.state = Value::State::known;
  return w;
}

void parse_colon_lines(const std::string& text,
                       const std::function<void(std::string_view key, Value v)>& fn) {
  scan_meminfo_text(
      text.data(), text.size(),
      [&fn](const char* key, long value) {
        fn(key, value < 0 ? Value::unreadable_value() : Value::known_as(value));
      },
      [&fn](const char* key) { fn(key, Value::unreadable_value()); });
}

void parse_vmstat_lines(const std::string& text,
                        const std::function<void(std::string_view key, Value v)>& fn) {
  const std::string_view all(text);
  const bool any_nul = all.find('\0') != std::string_view::npos;  // the lines then look each
  size_t pos = 0;
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    if (nl == std::string_view::npos) nl = all.size();
    std::string_view line = all.substr(pos, nl - pos);
    pos = nl + 1;
    size_t sp = line.find(' ');
    if (sp == 0 || sp == std::string_view::npos) continue;
    std::string_view key = line.substr(0, sp);
    if (any_nul && key.find('\0') != std::string_view::npos) continue;
    // A number the scanner finds past the line's end (after nothing but white space) is
    // refused by number_in.
    fn(key, any_nul && line.find('\0') != std::string_view::npos
                ? Value::unreadable_value()
                : number_in(line.data() + sp, line.data() + line.size()));
  }
}

namespace {

// proc/mounts writes space, tab, newline and backslash in paths as \ooo.
std::string unescape_mount_path(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    const char* d = s.c_str() + i + 1;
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

}  // namespace

int64_t parse_pagesize_option(const std::string& text) {
  if (text.empty() || text.find('\0') != std::string::npos) return -1;
  long v;
  const char* after;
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
  unsigned __int128 bytes = (unsigned __int128)(uint64_t)v << shift;
  if (bytes % 1024 != 0 || bytes / 1024 > (unsigned __int128)INT64_MAX) return -1;
  return (int64_t)(bytes / 1024);
}

std::vector<HugetlbMount> parse_hugetlbfs_mounts(const std::string& text, int64_t default_size_kb) {
  std::vector<HugetlbMount> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::vector<std::string> f = split_fields(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (f.size() < 4 || f[2] != "hugetlbfs") continue;
    HugetlbMount m;
    m.path = unescape_mount_path(f[1]);
    m.size_kb = default_size_kb;
    size_t b = 0;
    const std::string& opts = f[3];
    while (b <= opts.size()) {
      size_t c = opts.find(',', b);
      if (c == std::string::npos) c = opts.size();
      std::string o = opts.substr(b, c - b);
      if (o.compare(0, 9, "pagesize=") == 0) {
        int64_t kb = parse_pagesize_option(o.substr(9));
        m.size_kb = kb < 0 ? 0 : kb;
      }
      b = c + 1;
    }
    out.push_back(m);
  }
  return out;
}

int64_t parse_size_folder(const std::string& name) {
  static const char kPrefix[] = "hugepages-";
  const size_t plen = sizeof kPrefix - 1;
  if (name.size() < plen + 3 || name.compare(0, plen, kPrefix) != 0 ||
      name.compare(name.size() - 2, 2, "kB") != 0)
    return -1;
  std::string digits = name.substr(plen, name.size() - plen - 2);
  if (digits.empty() || digits.size() > 18) return -1;
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v > 0 ? v : -1;
}

std::string parse_status_name(const std::string& text) {
  size_t pos = text.compare(0, 5, "Name:") == 0 ? 0 : text.find("\nName:");
  if (pos == std::string::npos) return "";
  if (pos > 0) pos++;
  size_t b = pos + 5;
  size_t e = text.find('\n', b);
  if (e == std::string::npos) e = text.size();
  return trim(text.substr(b, e - b));
}
