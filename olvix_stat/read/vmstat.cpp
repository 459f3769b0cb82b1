// proc/vmstat's parser of "key number" lines and its reader, which keeps the thp_* lines and
// the compaction counters.
#include "olvix_stat/read/vmstat.h"

#include <iterator>

#include "olvix_stat/read/common.h"

void parse_vmstat_lines(const std::string& text,
                        const std::function<void(std::string_view key, Value v)>& fn) {
  const std::string_view all(text);
  const bool any_nul = all.find('\0') != std::string_view::npos;  // the lines then look each
  for_each_line(all, [&](std::string_view line) {
    size_t sp = line.find(' ');
    if (sp == 0 || sp == std::string_view::npos) return;
    std::string_view key = line.substr(0, sp);
    if (any_nul && key.find('\0') != std::string_view::npos) return;
    // A number the scanner finds past the line's end (after nothing but white space) is
    // refused by parse_number_span.
    fn(key, any_nul && line.find('\0') != std::string_view::npos
                ? Value::unreadable_value()
                : parse_number_span(line.data() + sp, line.data() + line.size()));
  });
}

namespace {

// vmstat's text read with state s into pic, as in a picture read afresh: a line gone is a key
// gone. The keys kept from the last reading are reused, marked until their line is seen.
void take_vmstat(Source& src, Value::State s, const std::string& text, Picture* pic) {
  const Value unseen{Value::State::absent, -1};  // no line makes it
  pic->vmstat_ok = false;
  for (auto& kv : pic->vmstat) kv.second = unseen;
  for (const char* k : kCompactKeys)
    pic->vmstat[k] = Value{s == Value::State::unreadable ? s : Value::State::absent, 0};
  if (s == Value::State::known) {
    pic->vmstat_ok = true;
    bool malformed = false;
    parse_vmstat_lines(text, [&](std::string_view key, Value v) {
      bool compact = false;
      if (key.substr(0, 8) == "compact_")
        for (const char* k : kCompactKeys) compact |= key == k;
      if (!compact && key.substr(0, 4) != "thp_") return;
      pic->vmstat[std::string(key)] = v;
      malformed |= !v.known();
    });
    if (malformed && src.errors) src.errors->push_back(ReadError{"proc/vmstat", "malformed"});
  }
  for (auto it = pic->vmstat.begin(); it != pic->vmstat.end();)
    it = it->second.absent() && it->second.n == -1 ? pic->vmstat.erase(it) : std::next(it);
}

}  // namespace

void read_vmstat(Source& src, Picture* pic) {
  read_whole_file(src, "proc/vmstat", take_vmstat, pic);
}
