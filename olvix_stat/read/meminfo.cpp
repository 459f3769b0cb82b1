// proc/meminfo's reader: its "Key: number" lines through the shared colon-line parser, then
// each line's unit (kB, none for the HugePages_ counts); a file without MemTotal is no meminfo.
#include "olvix_stat/read/meminfo.h"

#include <array>
#include <iterator>
#include <string_view>

#include "olvix_stat/read/common.h"

namespace {

// In *unit the text after the number on the line of `key`, trimmed; false without that line.
bool unit_after(std::string_view text, std::string_view key, std::string_view* unit) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
        line[key.size()] != ':')
      continue;
    size_t i = key.size() + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') i++;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    size_t e = line.size();
    while (e > i && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) e--;
    *unit = line.substr(i, e - i);
    return true;
  }
  return false;
}

}  // namespace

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
  // A value in another unit than the kernel's is no value of this kernel.
  for (const char* k : kMeminfoKeys) {
    Value& v = pic->meminfo[k];
    std::string_view unit;
    if (!v.known() || !unit_after(text, k, &unit)) continue;
    bool pages = std::string_view(k).compare(0, 10, "HugePages_") == 0;
    if (unit != (pages ? "" : "kB")) {
      v = Value::unreadable_value();
      malformed = true;
    }
  }
  if (pic->meminfo["MemTotal"].absent()) {  // every kernel writes it first: this is no meminfo
    for (auto& kv : pic->meminfo) kv.second = Value::unreadable_value();
    malformed = true;
  }
  if (malformed && src.errors) src.errors->push_back(ReadError{"proc/meminfo", "malformed"});
}
