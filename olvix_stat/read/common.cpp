// The shared parsers and the number and word files. Numbers go through olvix's scanner (the
// syntax of "%ld") and meminfo-style lines through olvix's line scanner, so both programs read
// the kernel alike.
#include "olvix_stat/read/common.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "kernel_text/scan.h"

namespace {

// Turns the text of kernel files into a Value or Word whose state tells a good reading from an
// absent or unreadable one. read_number and read_word fetch the text, hand it to number_of or
// word_of, and then bind the destination. The parsers below them touch no shared state; a
// malformed text is noted in src.errors one level up, where the path is known.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Text that is all white space gives an empty string, since b then reaches e.
std::string trim_blank(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) b++;
  while (e > b && is_blank(s[e - 1])) e--;
  return s.substr(b, e - b);
}

Value parse_number_span(const char* p, const char* end) {
  long v;
  const char* after;
  if (!scan_long(p, nullptr, &v, &after) || v < 0 || after > end) return Value::unreadable_value();
  // Only white space may follow the number, so "12 kB" is unreadable.
  for (; after < end; after++)
    if (!is_blank(*after)) return Value::unreadable_value();
  return Value::known_as(v);
}

Value parse_number_text(const std::string& text) {
  // An embedded NUL ends the scan early and leaves bytes unchecked: refused.
  if (memchr(text.data(), '\0', text.size())) return Value::unreadable_value();
  return parse_number_span(text.c_str(), text.c_str() + text.size());
}

// For "always [madvise] never" the brackets are at 7 and 15, which gives the 7 characters between
// them. The state starts as unreadable, so every early return refuses the text.
Word parse_word_text(const std::string& text) {
  Word w;
  w.state = Value::State::unreadable;
  std::string t = trim_blank(text);
  if (t.empty() || t.find('\0') != std::string::npos) return w;
  // Exactly one "[word]", a word of its own among the others.
  size_t open = t.find('[');
  if (open == std::string::npos || t.find('[', open + 1) != std::string::npos) return w;
  size_t close = t.find(']');
  // The distance of at least 2 refuses an empty "[]" and also a closing bracket that comes before
  // the opening one.
  if (close == std::string::npos || close < open + 2 || t.find(']', close + 1) != std::string::npos)
    return w;
  w.text = t.substr(open + 1, close - open - 1);
  for (char c : w.text)
    if (c == ' ' || c == '\t' || c == '\n') return w;
  // The brackets must touch a space or an end of the text, so "al[ways]" is refused.
  if ((open > 0 && t[open - 1] != ' ') || (close + 1 < t.size() && t[close + 1] != ' ')) return w;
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

int64_t parse_size_folder(const std::string& name) {
  static const char kPrefix[] = "hugepages-";
  const size_t plen = sizeof kPrefix - 1;
  // The shortest name allowed has one digit between the prefix and "kB".
  if (name.size() < plen + 3 || name.compare(0, plen, kPrefix) != 0 ||
      name.compare(name.size() - 2, 2, "kB") != 0)
    return -1;
  std::string digits = name.substr(plen, name.size() - plen - 2);
  // Eighteen digits stay below 10^18, so the sum cannot overflow.
  if (digits.empty() || digits.size() > 18) return -1;
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v > 0 ? v : -1;
}

Value number_of(Source& src, const std::string& rel, Value::State s, const std::string& text) {
  // A file that was not read keeps its own state and is not noted as malformed.
  if (s != Value::State::known) return Value{s, 0};
  Value v = parse_number_text(text);
  if (!v.known() && src.errors) src.errors->push_back(ReadError{rel, "malformed"});
  return v;
}

Word word_of(Source& src, const std::string& rel, Value::State s, const std::string& text) {
  Word w;
  w.state = s;
  if (s != Value::State::known) return w;
  w = parse_word_text(text);
  if (!w.known() && src.errors) src.errors->push_back(ReadError{rel, "malformed"});
  return w;
}

void read_number(Source& src, const std::string& rel, Value* into) {
  std::string text;
  Value::State s = read_file_text(src, rel, &text);
  *into = number_of(src, rel, s, text);
  // Called whatever the state, so a file that is missing now is passed on too.
  bind_number(src, into);
}

void read_word(Source& src, const std::string& rel, Word* into) {
  std::string text;
  Value::State s = read_file_text(src, rel, &text);
  *into = word_of(src, rel, s, text);
  bind_word(src, into);
}

int64_t clock_ns(int clock_id) {
  struct timespec ts;
  clock_gettime((clockid_t)clock_id, &ts);
  // The seconds are widened before the multiplication, so it is done in 64 bits.
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

void read_whole_file(Source& src, const std::string& rel, ReadPlan::TakeFile take, Picture* pic,
                     bool one_record) {
  std::string text;
  Value::State s = read_file_text(src, rel, &text, one_record);
  // take runs even when the read failed and has to look at s before it uses the text.
  take(src, s, text, pic);
  bind_file(src, take);
}
