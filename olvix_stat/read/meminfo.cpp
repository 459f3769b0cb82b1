// proc/meminfo's reader: its "Key: number" lines through the shared colon-line parser, into
// the keys of kMeminfoKeys, then each line's unit (kB, none for the HugePages_ counts); text
// without any of the keys is no meminfo.
#include "olvix_stat/read/meminfo.h"

#include <array>
#include <iterator>
#include <string_view>

#include "olvix_stat/read/common.h"

namespace {

// The text after the number of a "Key: number unit" line, trimmed.
std::string_view unit_of(std::string_view line, size_t colon) {
  size_t i = colon + 1;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') i++;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  size_t e = line.size();
  while (e > i && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) e--;
  return line.substr(i, e - i);
}

// meminfo's text read with state s into pic, as in a picture read afresh.
void take_meminfo(Source& src, Value::State s, const std::string& text, Picture* pic) {
  pic->meminfo_ok = false;
  for (const char* k : kMeminfoKeys) pic->meminfo[k] = Value{};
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
  for_each_line(text, [&](std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view key = line.substr(0, colon);
    for (size_t i = 0; i < keys.size(); i++) {
      if (key != keys[i]) continue;
      Value& v = pic->meminfo[kMeminfoKeys[i]];
      bool pages = key.compare(0, 10, "HugePages_") == 0;
      if (v.known() && unit_of(line, colon) != (pages ? "" : "kB")) {
        v = Value::unreadable_value();
        malformed = true;
      }
      return;
    }
  });
  // Text without a single line of the kernel's keys is no meminfo, not a kernel without them.
  bool any = false;
  for (const auto& kv : pic->meminfo) any |= !kv.second.absent();
  if (!any && !trim_blank(text).empty()) {
    for (auto& kv : pic->meminfo) kv.second = Value::unreadable_value();
    malformed = true;
  }
  if (malformed && src.errors) src.errors->push_back(ReadError{"proc/meminfo", "malformed"});
}

}  // namespace

void read_meminfo(Source& src, Picture* pic) {
  read_whole_file(src, "proc/meminfo", take_meminfo, pic, true);
}
