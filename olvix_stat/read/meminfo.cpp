// proc/meminfo's reader: its "Key: number" lines through the shared colon-line parser, into
// the keys of kMeminfoKeys.
#include "olvix_stat/read/meminfo.h"

#include <array>
#include <iterator>
#include <string_view>

#include "olvix_stat/read/common.h"

namespace {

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
  if (malformed && src.errors) src.errors->push_back(ReadError{"proc/meminfo", "malformed"});
}

}  // namespace

void read_meminfo(Source& src, Picture* pic) {
  read_whole_file(src, "proc/meminfo", take_meminfo, pic, true);
}
